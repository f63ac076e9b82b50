#pragma once
// Stand-in for the outside IPC library (the JvIPC_* calls): local channels between the
// service and its UI clients, one Unix stream socket per channel. README.md beside this
// header documents the folders and the framing.
//
// A server (JvIPC_RunServer) accepts connections on its own thread and reads each connection
// on a thread of its own, calling the receive callback there, one transfer at a time per
// connection. A sender (JvIPC_Send) writes one transfer and waits for the server's answer on
// the same connection, which it keeps for the next send. Every function may be called from
// any thread.
#include <cstdint>

#include "platform/WinTypes.h"

namespace plat {

struct JvIpcServer;
struct JvIpcMessage;
using JvIpcServerHandle = JvIpcServer*;
using JvIpcMessageHandle = JvIpcMessage*;

// JvIPC_RunServer modes: the service's request channel (anyone may connect), and a client's
// callback channel (only its own user and root may connect; the channel is named to every
// server this process sends to in the same namespace).
inline constexpr int JVIPC_MODE_REQUEST_CHANNEL = 1;
inline constexpr int JVIPC_MODE_CALLBACK_CHANNEL = 2;
// The value the service passes to JvIPC_Send and JvIPC_IsServerRunning: a local channel.
inline constexpr int JVIPC_TARGET_LOCAL = 3;
// Longest namespace and channel name in bytes; both take letters, digits, '.', '_', '-'
// and do not start with '.'.
inline constexpr uint32_t JVIPC_MAX_NAMESPACE = 64;
inline constexpr uint32_t JVIPC_MAX_CHANNEL = 88;
// The connection closed before the answer (Windows' ERROR_BROKEN_PIPE).
inline constexpr int JVIPC_ERROR_BROKEN_PIPE = 109;
// Longest transfer and reply body.
inline constexpr uint32_t JVIPC_MAX_DATA = 16u << 20;
// Longest transfer a request channel (mode 1) takes: anyone may write to it. The largest
// real request, "init" or "set_config" carrying a CA bundle the size of a system one (about
// 220 KB), fits four times.
inline constexpr uint32_t JVIPC_MAX_REQUEST_DATA = 1u << 20;

// Called on a connection's thread for each transfer; the result goes back to the sender as
// JvIPC_Send's result. The message handle is valid only during the call.
using JvIpcReceiveCallback = int (*)(int kind, const void* data, uint32_t length, JvIpcMessageHandle message,
                                     void* context);

// The send options: 24 bytes.
struct JvIpcSendOptions {
    uint32_t size = sizeof(JvIpcSendOptions);
    uint32_t timeoutMs = 5000;  // waiting for the answer; 0 means the default 5000
    uint32_t reserved = 0;
    // The id (JvIPC_ServerId) of this process's callback server to name as the sender's
    // channel; 0: the process's running callback server in that namespace, if any.
    uint32_t senderServer = 0;
    uint32_t reserved2 = 0;
    // The senders' own flag (the service passes 1, the SDK 0). A connection that names a
    // callback server is kept for the next send to that channel from the same server whatever
    // the flag says, as a new one costs the receiver an accept, a thread and a check of the
    // sender each time; one that names none is kept only with the flag set, as no server's
    // stop would close it.
    uint8_t flag = 1;
    uint8_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(JvIpcSendOptions) == 24, "the send options are a 24-byte record");

// Starts a server on `channel` in `ns`. A callback server (mode 2) with a null `channel` gets
// a name of its own, unique on the machine, in the user's folder (JvIPC_ServerGetChannel). 0 with *server set; else a Win32 error code:
// ERROR_INVALID_PARAMETER (bad name, mode or callback), ERROR_ALREADY_EXISTS (a server
// listens there), ERROR_ACCESS_DENIED (a folder of the channel is not this user's own),
// ERROR_PATH_NOT_FOUND (no channel folder and not root to make it), others from the system.
int JvIPC_RunServer(JvIpcServerHandle* server, const char16_t* ns, const char16_t* channel, int mode,
                    JvIpcReceiveCallback callback, void* context, int reserved);
// Stops accepting, ends every connection, waits for callbacks in progress and removes the
// socket; no callback starts after it returns. Called from one of the server's own callbacks,
// it does not wait for that callback (it would wait for itself). 0, or ERROR_INVALID_HANDLE
// for null.
int JvIPC_StopServer(JvIpcServerHandle server);
// The server's 32-bit id (never 0), for JvIpcSendOptions::senderServer; 0 for null.
uint32_t JvIPC_ServerId(JvIpcServerHandle server);
// The server's channel name; null for null. Valid until the server stops.
const char16_t* JvIPC_ServerGetChannel(JvIpcServerHandle server);

// The sender runs as root.
bool JvIPC_MessageIsClientAdmin(JvIpcMessageHandle message);
// The sender's callback channel, only when it is the sender's own: a socket of its user's
// own channel folder whose listener runs as that user. Null otherwise.
const char16_t* JvIPC_MessageGetSenderChannel(JvIpcMessageHandle message);
// The sending process's id at connect time (SO_PEERCRED); 0 when unknown.
DWORD JvIPC_MessageGetClientProcessId(JvIpcMessageHandle message);
// A pidfd of the sending process, taken when it connected (SO_PEERPIDFD, else pidfd_open of
// its pid at the accept); -1 when none could be taken. Owned by the connection: valid during
// the callback only (dup it to keep it).
int JvIPC_MessageGetClientProcessFd(JvIpcMessageHandle message);
// The sending process's /proc folder, opened when it connected and checked against its pidfd
// (lookups through it reach only that process); -1 when none. Owned by the connection.
int JvIPC_MessageGetClientProcessFolder(JvIpcMessageHandle message);
// The inode of that pidfd, equal for two pidfds exactly when they are of one process; 0 where
// the system's pidfds do not tell processes apart.
uint64_t JvIPC_MessageGetClientProcessInode(JvIpcMessageHandle message);
// The identity (device, inode) of the executable the sending process ran when it connected,
// read through that pidfd; false when it could not be read.
bool JvIPC_MessageGetClientImageAtConnect(JvIpcMessageHandle message, uint64_t* device, uint64_t* inode);
// The sending process's user id at connect time (SO_PEERCRED); (uint32_t)-1 when unknown.
uint32_t JvIPC_MessageGetClientUserId(JvIpcMessageHandle message);
// The reply to this transfer (copied); 0, or ERROR_INVALID_PARAMETER.
int JvIPC_MessageSetResponse(JvIpcMessageHandle message, const void* data, uint32_t length);

// Sends one transfer and waits for the server's answer. The result is the server callback's
// result (0 delivered; 1 for a client the service rejected), or a Win32 error code:
// ERROR_FILE_NOT_FOUND (no server), ERROR_TIMEOUT, ERROR_INVALID_PARAMETER,
// JVIPC_ERROR_BROKEN_PIPE (the server went away).
// With `reply` non-null, *reply receives a message holding the reply bytes (possibly none),
// released with JvIPC_DeleteMessage; null on failure. Null options: the defaults.
int JvIPC_Send(const char16_t* ns, const char16_t* channel, int target, int kind, const void* data,
               uint32_t length, JvIpcMessageHandle* reply, const JvIpcSendOptions* options);
// The sender's other form: the caller makes the message first (JvIPC_CreateMessage) and keeps
// it. 0 when the transfer was delivered and answered: the server's result is then
// JvIPC_MessageGetReturnCode and its reply JvIPC_MessageGetResponse. Otherwise the transport's
// error code as for JvIPC_Send (the message then holds return code 0 and no reply).
int JvIPC_SendMessage(const char16_t* ns, const char16_t* channel, int target, int kind, const void* data,
                      uint32_t length, JvIpcMessageHandle message, const JvIpcSendOptions* options);
// Ends every send of this process that is waiting at the time of the call (on its connection
// or for its answer): each returns ERROR_OPERATION_ABORTED at once and its connection is
// closed. Sends that begin after the call go on as usual. An owner that stops calls it so that
// no client, slow or gone, holds up its stop.
void JvIPC_CancelPendingSends();
// A new empty message for JvIPC_SendMessage, released with JvIPC_DeleteMessage.
JvIpcMessageHandle JvIPC_CreateMessage();
// The server's result stored by JvIPC_SendMessage; 0 for null or before a send.
int JvIPC_MessageGetReturnCode(JvIpcMessageHandle message);
// The reply bytes stored by JvIPC_SendMessage (valid until the message is deleted or sent
// again); null with length 0 when there are none.
const void* JvIPC_MessageGetResponse(JvIpcMessageHandle message, uint32_t* length);

// Whether a server listens on the channel (a connect probe).
bool JvIPC_IsServerRunning(const char16_t* ns, const char16_t* channel, int target);
// Which server listens on the channel: 0 when none answers a connect probe, else a number
// that differs each time the channel is opened anew (a server that restarted between two
// probes shows a new one).
uint64_t JvIPC_ServerInstance(const char16_t* ns, const char16_t* channel, int target);

// The bytes of a reply message; null with length 0 when it holds none.
const void* JvIPC_MessageGetData(JvIpcMessageHandle message, uint32_t* length);
void JvIPC_DeleteMessage(JvIpcMessageHandle message);

}  // namespace plat
