// vesk.h - the whole public interface of kesvesk.
#pragma once

#include <kestiv/vesk/config.h>
