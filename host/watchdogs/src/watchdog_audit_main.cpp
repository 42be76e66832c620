// watchdog-audit: health answer of the audit-check container.
#include "audit_checks.h"
#include "http_server.h"

int main() {
    return watchdog::runServer(50058, [](int fd) { watchdog::answerAudit(fd, watchdog::kReadTimeout); });
}
