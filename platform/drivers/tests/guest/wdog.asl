/*
 * The board's ACPI watchdog as the kernel finds it: device WDOG0001 whose
 * KICK method writes one byte to a debug console port, which the host
 * counts in the port's chardev file.
 */
DefinitionBlock ("", "SSDT", 2, "ZUVEX", "WDOGTEST", 1)
{
    Scope (\_SB)
    {
        Device (WDG0)
        {
            Name (_HID, "WDOG0001")
            Name (_UID, 0)
            Method (_STA, 0, NotSerialized)
            {
                Return (0x0F)
            }
            OperationRegion (KPRT, SystemIO, 0x0EF0, 1)
            Field (KPRT, ByteAcc, NoLock, Preserve)
            {
                KBYT, 8
            }
            Method (KICK, 0, Serialized)
            {
                KBYT = 0x4B
            }
        }
    }
}
