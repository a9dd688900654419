// The network file every binary carries, included by the assembler so that
// no generated source is needed; the build names the file in TARVIK_NET_FILE
// and rebuilds this when it changes.
#if defined(_WIN32)
#define NET_SECTION ".section .rdata,\"dr\"\n"
#else
#define NET_SECTION ".section .rodata\n"
#endif

asm(NET_SECTION ".balign 64\n"
                ".globl tarvik_net_begin\n"
                "tarvik_net_begin:\n"
                ".incbin \"" TARVIK_NET_FILE "\"\n"
                ".globl tarvik_net_end\n"
                "tarvik_net_end:\n"
                ".byte 0\n"
                ".text\n");
