/* The C interface of TEV's clock link libraries: the TCP/IP link library
 * (libtevtcp32.so, libtevtcp95.so) and the serial polling library
 * (libtevpol32.so). Used by the libraries, their tests and the program. */
#ifndef TEVLINK_H
#define TEVLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TEVLINK_BUILDING)
#define TEVLINK_API __attribute__((visibility("default")))
#else
#define TEVLINK_API
#endif

/* A port or link handle; -1 is the invalid handle. */
#define TEVLINK_INVALID_HANDLE ((intptr_t)-1)

/* Names the program writes into the hosts file and the TCP/IP library looks
 * up: the PC is HostAlias, clock n is TerminalAliasPrefix followed by n in
 * three digits ("tevterm007"). */
static const char HostAliasStem[] = "tevhost";
static const char HostAlias[] = "tevhost001";
static const char TerminalAliasPrefix[] = "tevterm";

/* One entry of the TCP/IP library's clock table. */
struct cl_list {
    int ClSocket;          /* -1 marks a free entry */
    uint32_t ClIpAddress;  /* network byte order; kept when the entry is freed */
    char ClNameStr[20];    /* host name from the reverse look-up */
#if defined(TEVLINK_CL_LIST_ONLINE)
    int online;            /* present in libtevtcp32.so only; never used */
#endif
};

/* A controller has this many clocks: clock n is terminal ((n - 1) mod 32) + 1
 * of controller ((n - 1) div 32) + 1, on either link. */
enum { TEVLINK_CLOCKS_PER_CONTROLLER = 32 };

/* A clock argument from this number on names clock - 128, whose data frames
 * go without the data header. */
enum { TEVLINK_RAW_CLOCK_BASE = 128 };

/* What the TCP/IP link library writes into the caller's buffers. */
enum {
    /* PollTimeClock: at most this much data, then ETX and NUL. */
    TEVTCP_RECEIVE_MAX = 1500,
    /* UnKnownIP: a dotted address, NUL included. */
    TEVTCP_ADDRESS_SIZE = 16
};

/* What the TCP/IP link library's clock functions return. InitComPort returns
 * 0 or the errno of what failed, AckRequired 1 when the clock was told its
 * mode (else 0), CloseCom 1. */
enum tevtcp_status {
    TEVTCP_DONE = 0,
    /* PollTimeClock: the clock is connected and sent nothing; the buffer holds EOT. */
    TEVTCP_NOTHING_WAITING = 0,
    /* The clock has no connection, did not take the whole text in time, or the
     * text does not fit; an acknowledgement also when the clock is out of
     * acknowledgement mode. */
    TEVTCP_NOT_SENT = 1,
    /* PollTimeClock: the clock has no connection, or its connection was just lost. */
    TEVTCP_NOT_CONNECTED = 2,
    /* PollTimeClock: data in the buffer (ended by ETX and NUL) and in the file. */
    TEVTCP_DATA_RECEIVED = 3,
    /* The file cannot be read or written; PollTimeClock with data and
     * neither a file nor a buffer, which leaves the data waiting. */
    TEVTCP_FILE_ERROR = 4,
    /* PollTimeClock: a caller that is no clock of the hosts file was refused;
     * UnKnownIP names its address (and returns this too). */
    TEVTCP_UNKNOWN_CALLER = 6
};

/* What the serial polling library's clock functions return. InitComPort
 * returns 0 or the errno of what failed, CloseComm 0. */
enum tevpol_status {
    TEVPOL_DONE = 0,
    /* PollTimeClock: the clock has nothing to send. */
    TEVPOL_NOTHING_WAITING = 0,
    /* Retries exhausted, a reply not read in time, or a text too long. */
    TEVPOL_GAVE_UP = 1,
    /* No reply, a line error, or a record with a bad check (refused with NAK). */
    TEVPOL_NO_REPLY = 2,
    /* PollTimeClock: a record received. */
    TEVPOL_RECORD_RECEIVED = 3,
    TEVPOL_FILE_ERROR = 4,
    /* An invalid handle, a failed system call, or a write not done in time. */
    TEVPOL_NOT_SENT = 5
};

/* Exported by both libraries. */
TEVLINK_API uint32_t InitComPort(intptr_t *lphdcomport, uint32_t comport, uint32_t baudrate, char parity, char bytesize,
                                 char stopbits);
TEVLINK_API uint32_t PollTimeClock(intptr_t hdcomport, int32_t controller, int32_t clock, const char *file,
                                   char *buffer);
TEVLINK_API uint32_t SetTimeClock(intptr_t hdcomport, int32_t controller, int32_t clock);
TEVLINK_API uint32_t SendMsgTimeClock(intptr_t hdcomport, int32_t controller, int32_t clock, const char *msg);
TEVLINK_API uint32_t SendAckTimeClock(intptr_t hdcomport, int32_t controller, int32_t clock);
/* Part of the exported interface, though the program refuses no record. */
TEVLINK_API uint32_t SendNakTimeClock(intptr_t hdcomport, int32_t controller, int32_t clock);
TEVLINK_API uint32_t DownloadTimeClock(intptr_t hdcomport, int32_t controller, int32_t clock, const char *file);

/* TCP/IP link library only. */
TEVLINK_API uint32_t AckRequired(intptr_t hdcomport, int32_t controller, int32_t clock, int32_t TEV_en);
TEVLINK_API uint32_t UnKnownIP(char *BadAddr);
TEVLINK_API uint32_t CloseCom(void);
/* Part of the exported interface, though the program reads no clock table
 * and formats no numbers here. */
TEVLINK_API struct cl_list *GetClientList(const char *HostNamePtr);
TEVLINK_API void ltoafixed(uint32_t val, char *ptr, int32_t radix, int32_t digits);

/* Serial polling library only. */
TEVLINK_API uint32_t CloseComm(intptr_t hdcomport);

#ifdef __cplusplus
}
#endif

#endif /* TEVLINK_H */
