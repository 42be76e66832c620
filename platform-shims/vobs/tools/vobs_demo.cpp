// Shows the common library at work against the database of the layout
// file: a producer-state table feeding a consumer, a notification round
// trip and a pipelined batch.
#include <cstdio>
#include <deque>
#include <exception>

#include "vobs/vobs.h"

int main() {
    try {
        vobs::DBConnector appl("APPL_DB", 0);
        vobs::ProducerStateTable producer(&appl, "DEMO_TABLE");
        // Both readers are built before anything is sent. Redis keeps no published message for
        // later subscribers, so a notification sent before ntfIn existed would be lost and the
        // loop below would time out.
        vobs::ConsumerStateTable consumer(&appl, "DEMO_TABLE");
        vobs::NotificationConsumer ntfIn(&appl, "DEMO_CHANNEL");
        vobs::NotificationProducer ntfOut(&appl, "DEMO_CHANNEL");

        producer.set("Ethernet0", {{"admin_status", "up"}, {"mtu", "9100"}});
        producer.del("Ethernet4");
        ntfOut.send("hello", "world", {{"from", "vobs-demo"}});

        vobs::Select sel;
        sel.addSelectable(&consumer);
        sel.addSelectable(&ntfIn);
        // Three entries are expected: the SET, the DEL and the notification. Entries are counted,
        // not wake-ups, since one pops call may return several.
        int got = 0;
        while (got < 3) {
            vobs::Selectable* s = nullptr;
            if (sel.select(&s, 2000) != vobs::Select::OBJECT) {
                std::fprintf(stderr, "vobs-demo: timed out waiting for data\n");
                return 1;
            }
            std::deque<vobs::KeyOpFieldsValuesTuple> entries;
            // Select returns the address of the object that is ready, which tells the two sources
            // apart.
            if (s == &consumer)
                consumer.pops(entries);
            else
                ntfIn.pops(entries);
            for (auto& e : entries) {
                std::printf("%s %s %s", s == &consumer ? "table" : "notification", vobs::kfvOp(e).c_str(),
                            vobs::kfvKey(e).c_str());
                for (auto& fv : vobs::kfvFieldsValues(e)) std::printf(" %s=%s", fv.first.c_str(), fv.second.c_str());
                std::printf("\n");
                got++;
            }
        }

        vobs::RedisPipeline pipe(&appl, 128);
        vobs::Table table(&pipe, "DEMO_COUNTERS", true);
        for (int i = 0; i < 1000; i++) table.set("oid:0x" + std::to_string(i), {{"packets", std::to_string(i)}});
        // Sends the writes still queued in the pipeline, so that the round trips printed next
        // include them.
        table.flush();
        std::printf("pipeline: 1000 writes in %llu round trips\n", static_cast<unsigned long long>(pipe.roundTrips()));
        return 0;
    } catch (const std::exception& e) {
        // A failed connection or command ends here as one line on stderr and exit status 1.
        std::fprintf(stderr, "vobs-demo: %s\n", e.what());
        return 1;
    }
}
