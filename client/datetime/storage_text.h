// storage_text.h - the texts in which the statement engine stores timestamp
// and interval values in SQLite, read from and written to the records of
// timestamp and interval descriptors.
//
// A timestamp is stored as "YYYY-MM-DD HH:MM:SS.fffffffff +hh:mm" (wall
// clock and the offset in force; the zone region is not kept), a
// year-to-month interval as "+Y-MM" and a day-to-second interval as
// "+D HH:MM:SS.fffffffff".
#pragma once

#include "datetime/records.h"

#include <string>

namespace nuv::dt {

std::string timestampStorageText(const LdiDateTime& r);
// Reads the date, then the time, fraction and offset when given; what is
// missing reads 0.  The record is rewritten whole, with a fixed offset.
// False when the text does not start with a date.
bool timestampFromStorageText(const std::string& text, LdiDateTime* r);

// kind: kKindYM or kKindDS, the form of the text.
std::string intervalStorageText(const LdiInterval& r, ub1 kind);
// Writes the fields of r only (its kind and precisions stay); false when
// the text is not of the form.
bool intervalFromStorageText(const std::string& text, ub1 kind, LdiInterval* r);

}  // namespace nuv::dt
