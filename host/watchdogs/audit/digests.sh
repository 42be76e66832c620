#!/bin/sh
# Writes the digests watchdog-audit expects, computed from the audit
# configuration the system installs the way the checks compute them on the
# host: the daemon configuration as one file, each rules set as its files'
# lines sorted under LC_ALL=C.
#   digests.sh AUDIT_DIR OUTPUT_HEADER
set -eu
dir=$1 out=$2
rules() {
    find "$1" -type f -name '[0-9][0-9]-*.rules' ! -name '30-audisp-tacacs.rules' -exec cat {} + |
        LC_ALL=C sort | sha1sum | cut -c1-40
}
conf=$(sha1sum < "$dir/auditd.conf" | cut -c1-40)
default=$(rules "$dir/rules/default")
small=$(rules "$dir/rules/small")
cat > "$out.tmp" <<EOT
// Generated from host/watchdogs/audit/ by digests.sh; do not edit.
#pragma once

namespace watchdog::digests {

constexpr const char* kAuditdConf = "$conf";
constexpr const char* kRulesDefault = "$default";
constexpr const char* kRulesSmall = "$small";

}  // namespace watchdog::digests
EOT
mv "$out.tmp" "$out"
