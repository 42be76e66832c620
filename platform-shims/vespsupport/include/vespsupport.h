/*
 * Stand-in for libvespsupport, the TACACS+ support library: reads the
 * TACACS+ client configuration file into libtac's server list.
 *
 * File format, one setting a line; blank lines and lines starting with '#'
 * are skipped; words are separated by blanks:
 *
 *   server ADDRESS [port PORT] [key KEY]   up to 8, asked in this order;
 *                                          port defaults to 49; KEY is the
 *                                          rest of the line (blanks kept)
 *   source-ip ADDRESS                      source address of connections
 *   timeout SECONDS                        connect and read time-out (1..600)
 *   vrf NAME                               device the sockets are bound to
 *   per-command-authorization on|off       control flag 0x80
 *   local-authorization on|off             control flag 0x40
 *   debug on|off                           control flag 0x01
 *
 * ADDRESS is a numeric IPv4 or IPv6 address. A line that does not parse is
 * skipped (a warning naming its line number goes to syslog; never its
 * text, which may hold a key); the rest of the file still applies.
 */
#ifndef VESPSUPPORT_H
#define VESPSUPPORT_H

#ifdef __cplusplus
extern "C" {
#endif

#define VESP_TACACS_AUTHORIZATION 0x80
#define VESP_LOCAL_AUTHORIZATION 0x40
#define VESP_DEBUG 0x01

/* Replaces libtac's server list, source address, time-out and VRF name
 * with what file says (the previous entries are freed first) and returns
 * the control flags. A file that is missing or cannot be read gives flags 0,
 * no servers and the default settings; file NULL only frees them. */
int parse_config_file(const char* file);

#ifdef __cplusplus
}
#endif

#endif /* VESPSUPPORT_H */
