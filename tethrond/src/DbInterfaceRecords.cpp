// Health, switchover metrics, switch cause, link prober event and
// packet-loss records in STATE_DB. A value without a database text is
// logged by a safe name and writes nothing.
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "DbInterface.h"
#include "common/MuxLogger.h"

namespace mux {

// Gives "YYYY-mmm-DD HH:MM:SS" with the month as a short name. The fractional part appears only
// when it is non-zero, so a reader of the record must accept both lengths.
std::string timeStampText(const boost::posix_time::ptime& t) { return boost::posix_time::to_simple_string(t); }

// Callable from another thread: the table write is left to handleSetMuxTethronState on mStrand.
// The lambda captures portName by value because the caller's string may be gone by the time the
// handler runs. The other post methods below follow the same pattern.
void DbInterface::setMuxTethronState(const std::string& portName, link_manager::HealthLabel label) {
    MUXLOGDEBUG("%s: setting mux tethron to %s", portName, logText(muxTethronStateNames, label));
    boost::asio::post(mStrand, [this, portName, label]() { handleSetMuxTethronState(portName, label); });
}

void DbInterface::handleSetMuxTethronState(const std::string portName, link_manager::HealthLabel label) {
    MUXLOGDEBUG("%s: setting mux tethron state to %s", portName, logText(muxTethronStateNames, label));
    // A null text leaves the state written earlier in place; the record is not cleared.
    if (const char* text = dbText(muxTethronStateNames, label)) {
        mStateDbMuxTethronTablePtr->hset(portName, "state", text);
    }
}

void DbInterface::postMetricsEvent(const std::string& portName, SwitchMetric metric, mux_state::MuxState::Label label) {
    // The time is taken here, before the post, so the record shows when the event happened and not
    // when the strand got round to writing it.
    const auto now = boost::posix_time::microsec_clock::universal_time();
    MUXLOGDEBUG("%s: posting mux metrics event tethrond_switch_%s_%s", portName, logText(muxStateNames, label),
                logText(switchMetricNames, metric));
    boost::asio::post(mStrand,
                      [this, portName, metric, label, now]() { handlePostMuxMetrics(portName, metric, label, now); });
}

void DbInterface::handlePostMuxMetrics(const std::string portName, SwitchMetric metric,
                                       mux_state::MuxState::Label label, boost::posix_time::ptime time) {
    MUXLOGDEBUG("%s: posting mux metrics event tethrond_switch_%s_%s", portName, logText(muxStateNames, label),
                logText(switchMetricNames, metric));
    const char* labelText = dbText(muxStateNames, label);
    const char* metricText = dbText(switchMetricNames, metric);
    // This check has to come before the delete below. Otherwise a start event with an unnamed
    // label would wipe the port's record and put nothing in its place.
    if (labelText == nullptr || metricText == nullptr) {
        return;
    }
    // A start event opens a new record by dropping the whole key. Later events of the same
    // switchover only add fields to it, so start and end stand side by side and no field of an
    // earlier switchover remains.
    if (metric == SwitchingStart) {
        mStateDbMuxMetricsTablePtr->del(portName);
    }
    // The field name is built from both texts and the value is the time, so posting the same label
    // and metric again overwrites the earlier time.
    mStateDbMuxMetricsTablePtr->hset(portName, std::string("tethrond_switch_") + labelText + "_" + metricText,
                                     timeStampText(time));
}

void DbInterface::postSwitchCause(const std::string& portName, SwitchCause cause) {
    const auto now = boost::posix_time::microsec_clock::universal_time();
    MUXLOGDEBUG("%s: post switch cause %s", portName, logText(switchCauseNames, cause));
    boost::asio::post(mStrand, [this, portName, cause, now]() { handlePostSwitchCause(portName, cause, now); });
}

// Keeps only the latest cause of each port, since both fields are overwritten on every call. The
// warning is logged even for a cause without a database text, while cause and time are then both
// left as they were.
void DbInterface::handlePostSwitchCause(const std::string portName, SwitchCause cause, boost::posix_time::ptime time) {
    MUXLOGWARNING("%s: post last switch cause %s", portName, logText(switchCauseNames, cause));
    if (const char* text = dbText(switchCauseNames, cause)) {
        mStateDbSwitchCauseTablePtr->hset(portName, "cause", text);
        mStateDbSwitchCauseTablePtr->hset(portName, "time", timeStampText(time));
    }
}

void DbInterface::postLinkProberMetricsEvent(const std::string& portName, LinkProberMetric metric) {
    const auto now = boost::posix_time::microsec_clock::universal_time();
    MUXLOGWARNING("%s: posting link prober event %s", portName, logText(linkProberMetricNames, metric));
    boost::asio::post(mStrand, [this, portName, metric, now]() { handlePostLinkProberMetrics(portName, metric, now); });
}

void DbInterface::handlePostLinkProberMetrics(const std::string portName, LinkProberMetric metric,
                                              boost::posix_time::ptime time) {
    MUXLOGWARNING("%s: posting link prober event %s", portName, logText(linkProberMetricNames, metric));
    // The text is looked up before the loop below removes anything, so a metric without a text
    // keeps the previous event.
    const char* text = dbText(linkProberMetricNames, metric);
    if (text == nullptr) {
        return;
    }
    // The key keeps only the latest event.
    for (const char* field : linkProberMetricNames) {
        // Fields are removed one by one instead of deleting the key, because
        // handlePostPckLossRatio stores its two counters under the same key and they must survive
        // a new event.
        mStateDbLinkProbeStatsTablePtr->hdel(portName, field);
    }
    mStateDbLinkProbeStatsTablePtr->hset(portName, text, timeStampText(time));
}

void DbInterface::postPckLossRatio(const std::string& portName, uint64_t unknownEventCount,
                                   uint64_t expectedPacketCount) {
    MUXLOGDEBUG("%s: posting pck loss ratio, pck_loss_count / pck_expected_count : %d / %d", portName,
                unknownEventCount, expectedPacketCount);
    boost::asio::post(mStrand, [this, portName, unknownEventCount, expectedPacketCount]() {
        handlePostPckLossRatio(portName, unknownEventCount, expectedPacketCount);
    });
}

// Stores the two raw counts as decimal text and leaves the division to the reader, so an expected
// count of zero needs no special case here. The unknown event count is what gets published as
// pck_loss_count.
void DbInterface::handlePostPckLossRatio(const std::string portName, uint64_t unknownEventCount,
                                         uint64_t expectedPacketCount) {
    MUXLOGDEBUG("%s: posting pck loss ratio, pck_loss_count / pck_expected_count : %d / %d", portName,
                unknownEventCount, expectedPacketCount);
    mStateDbLinkProbeStatsTablePtr->set(portName, {{"pck_loss_count", std::to_string(unknownEventCount)},
                                                   {"pck_expected_count", std::to_string(expectedPacketCount)}});
}

}  // namespace mux
