// vesk.h - the whole public interface of kesvesk.
#pragma once

#include <kestiv/vesk/bfloat.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/connection.h>
#include <kestiv/vesk/connection_pool.h>
#include <kestiv/vesk/date.h>
#include <kestiv/vesk/environment.h>
#include <kestiv/vesk/interval.h>
#include <kestiv/vesk/map.h>
#include <kestiv/vesk/metadata.h>
#include <kestiv/vesk/number.h>
#include <kestiv/vesk/ref_counted.h>
#include <kestiv/vesk/result_set.h>
#include <kestiv/vesk/stateless_connection_pool.h>
#include <kestiv/vesk/sql_exception.h>
#include <kestiv/vesk/statement.h>
#include <kestiv/vesk/stream.h>
#include <kestiv/vesk/timestamp.h>
#include <kestiv/vesk/types.h>
#include <kestiv/vesk/ustring.h>
