#pragma once
// One transfer as the library hands it out: on the receiving side during the callback (the
// sender's credentials and verified callback channel, the reply being set), on the sending
// side as the reply to a send. Owned by one thread at a time.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ProcessImage.h"

namespace plat {

struct JvIpcMessage {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    int pidfd = -1;  // of the sending process, taken when it connected (the connection owns it)
    int processFolder = -1;     // its /proc folder, opened when it connected (the connection owns it)
    uint64_t processInode = 0;  // its pidfd's inode, 0 when pidfds do not tell processes apart
    bool hasImage = false;
    ExecutableIdentity image;  // what the sending process ran when it connected
    bool hasSenderChannel = false;
    std::u16string senderChannel;
    std::vector<uint8_t> data;
    int returnCode = 0;  // the server's result, on the sending side (JvIPC_SendMessage)
};

}  // namespace plat
