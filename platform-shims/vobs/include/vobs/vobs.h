// Common switch-state library, all of it.
#pragma once
#include "vobs/dbconnector.h"
#include "vobs/events.h"
#include "vobs/logger.h"
#include "vobs/netlink.h"
#include "vobs/select.h"
#include "vobs/status_code.h"
#include "vobs/table.h"
#include "vobs/util.h"
#include "vobs/warmstart.h"
