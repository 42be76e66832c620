// Handlers of the subscribed tables. Each batch is logged; turning the
// entries into port events comes with the table handlers themselves.
#include "DbInterface.h"
#include "common/MuxLogger.h"

namespace mux {

namespace {

void logBatch(const char* table, const DbInterface::TableEntries& entries) {
    MUXLOGDEBUG("%s: %d entries", table, entries.size());
}

}  // namespace

void DbInterface::processMuxTethronConfigNotifiction(TableEntries& entries) { logBatch("MUX_TETHRON", entries); }

void DbInterface::processTsaEnableNotification(TableEntries& entries) { logBatch("BGP_DEVICE_GLOBAL", entries); }

void DbInterface::processMuxPortConfigNotifiction(TableEntries& entries) { logBatch("MUX_CABLE", entries); }

void DbInterface::processLinkStateNotifiction(TableEntries& entries) { logBatch("PORT_TABLE", entries); }

void DbInterface::processMuxResponseNotifiction(TableEntries& entries) {
    logBatch("MUX_CABLE_RESPONSE_TABLE", entries);
}

void DbInterface::processForwardingResponseNotification(TableEntries& entries) {
    logBatch("FORWARDING_STATE_RESPONSE", entries);
}

void DbInterface::processMuxStateNotifiction(TableEntries& entries) { logBatch("MUX_CABLE_TABLE", entries); }

void DbInterface::processDefaultRouteStateNotification(TableEntries& entries) { logBatch("ROUTE_TABLE", entries); }

void DbInterface::processPeerLinkStateNotification(TableEntries& entries) { logBatch("MUX_CABLE_INFO", entries); }

void DbInterface::processPeerMuxNotification(TableEntries& entries) { logBatch("HW_MUX_CABLE_TABLE_PEER", entries); }

void DbInterface::processIcmpEchoSessionStateNotification(TableEntries& entries) {
    logBatch("ICMP_ECHO_SESSION_TABLE", entries);
}

}  // namespace mux
