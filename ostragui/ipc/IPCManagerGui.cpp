#include "ostragui/ipc/IPCManagerGui.h"

#include <QJsonDocument>
#include <QMetaObject>

#include <mutex>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnIpcData.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/app/ThreadHandOver.h"
#include "ostragui/ipc/IPCManagerGuiPrivate.h"
#include "ostragui/ipc/JVMessageBroker.h"
#include "ostragui/ipc/JVMessenger.h"
#include "ostragui/ipc/JsonVariant.h"

namespace {

IpcRequestTransport sdkTransportOr(IpcRequestTransport transport) {
    if (transport) return transport;
    return [](const std::uint8_t* data, std::uint32_t length) {
        return JVVpnSDK::JVVpnPrivate::instance().sendRequest(data, length);
    };
}

}  // namespace

IPCManagerGuiPrivate::IPCManagerGuiPrivate(IPCManagerGui* manager, IpcRequestTransport transport)
    : QObject(manager), q(manager) {
    HLXLogLine(JV::LogLevel::Info, "IPCManagerGuiPrivate::IPCManagerGuiPrivate");
    IPCResponse::registerMetaType();
    sender = new IPCSenderGui(sdkTransportOr(std::move(transport)));
    worker = new QThread;
    worker->setObjectName(QStringLiteral("IPCSenderGui"));
    sender->moveToThread(worker);
    // Through a call that takes the queued arguments by reference: they are copied for the slot
    // only after the hand-over is taken (ThreadHandOver.h).
    IPCSenderGui* const target = sender;
    connect(
        this, &IPCManagerGuiPrivate::newMessage, sender,
        [target](const QByteArray& bytes, int msgType, const QExplicitlySharedDataPointer<IPCResponse>& response) {
            JV_RECEIVED_POSTS();  // the requester's post (IPCManagerGui::sendRequest)
            target->handleSendMessage(bytes, msgType, response);
        },
        Qt::QueuedConnection);
    ThreadExitLatch* const exit = &workerExit;
    connect(worker, &QThread::started, worker, [exit] { exit->arm(); }, Qt::DirectConnection);
    // Started last, so the sender and its connection are made before anything the thread runs.
    // start() returns with the thread running; requests queued before its event loop spins
    // wait in its queue, so there is nothing to wait for here.
    worker->start(QThread::LowPriority);
}

IPCManagerGuiPrivate::~IPCManagerGuiPrivate() {
    // A send in progress finishes first: quit takes effect when the worker is back in its loop.
    worker->quit();
    worker->wait();
    // wait() returns before the thread has let go of Qt's data for it (ThreadExitLatch.h).
    workerExit.waitForExit();
    delete sender;
    delete worker;
    delete broker;
}

IPCManagerGui::IPCManagerGui(IpcRequestTransport transport) : d(new IPCManagerGuiPrivate(this, std::move(transport))) {
    d->broker = new JVMessageBroker;
}

IPCManagerGui::~IPCManagerGui() {
    JVVpnSDK::JVVpn::instance().uninitialize();
    delete d;
}

QExplicitlySharedDataPointer<IPCResponse> IPCManagerGui::sendRequest(const QByteArray& bytes, int msgType) {
    QExplicitlySharedDataPointer<IPCResponse> response(new IPCResponse);
    JV_POSTING_TO(d->sender);  // to the sender's thread; it takes the call in handleSendMessage
    emit d->newMessage(bytes, msgType, response);
    return response;
}

QExplicitlySharedDataPointer<IPCResponse> IPCManagerGui::sendRequest(const QVariantMap& request) {
    // Held until the request's bytes made here are released: the worker may be done with its
    // shared copy first, and Qt drops that copy inside libQt5Core, where TSan cannot see it.
    JV_POSTING_TO(d->sender);
    return sendRequest(QJsonDocument::fromVariant(request).toJson(QJsonDocument::Compact), 1);
}

bool IPCManagerGui::initUIResponseChannel() {
    JVVpnSDK::JVVpnPrivate& sdk = JVVpnSDK::JVVpnPrivate::instance();
    if (sdk.initialize()) {
        // The SDK keeps every registration it is given: once more would deliver each
        // message twice when init is repeated.
        sdk.unregisterCallbacks(this);
        const bool registered = sdk.registerCallbacks(this);
        // Keeps the client id (see getIpcMessageUserId) before the first request is queued.
        getIpcMessageUserId();
        return registered;
    }
    HLXLogLine(JV::LogLevel::Warning, "IPCManagerGui::initUIResponseChannel") << "Failed to initialize private SDK";
    return false;
}

void IPCManagerGui::uninitialize() { JVVpnSDK::JVVpn::instance().uninitialize(); }

JVMessageBroker& IPCManagerGui::responseBroker() { return *d->broker; }

void IPCManagerGui::setRequestTransport(IpcRequestTransport transport) {
    IPCSenderGui* sender = d->sender;
    IpcRequestTransport chosen = sdkTransportOr(std::move(transport));
    QMetaObject::invokeMethod(
        sender, [sender, chosen]() { sender->setTransport(chosen); }, Qt::BlockingQueuedConnection);
}

void IPCManagerGui::onIpcDataReceived(JVVpnSDK::JVVpnIpcData* data) {
    if (!data) return;
    unsigned int length = 0;
    const unsigned char* bytes = data->getData(length);
    if (!bytes) return;
    d->broker->messenger()->send(jsonBytesToVariantMap(bytes, length));
}

QString IPCManagerGui::getCurrentUserAccountId() {
    const QString id = QString::fromStdString(SettingsManager::instance().getUserAccountId());
    HLXLogLine(JV::LogLevel::Debug, "IPCManagerGui::getCurrentUserAccountId") << "userAccountId " << id;
    if (id.isEmpty()) {
        HLXLogLine(JV::LogLevel::Fatal, "IPCManagerGui::getCurrentUserAccountId") << "Unable to resolve userAccountId";
    }
    return id;
}

QString IPCManagerGui::getIpcMessageUserId() {
    // The SDK makes the id once per process; it is read under the SDK's facade mutex, which
    // the worker holds for a whole send, so it is read once here and kept. Otherwise every
    // request would wait on the GUI thread for the send in progress.
    static std::mutex mutex;
    static QString cached;
    QString id;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (cached.isEmpty()) {
            const char* raw = JVVpnSDK::JVVpnPrivate::instance().getClientIpcId();
            cached = raw ? QString::fromUtf8(raw) : QString();
        }
        id = cached;
    }
    HLXLogLine(JV::LogLevel::Debug, "IPCManagerGui::getIpcMessageUserId") << "ipcUserId " << id;
    if (id.isEmpty()) {
        HLXLogLine(JV::LogLevel::Fatal, "IPCManagerGui::getIpcMessageUserId") << "Unable to resolve ipcUserId";
    }
    return id;
}

IPCManagerGui* getIpcManagerGui() {
    // The SDK's own process-wide objects are made first, so they are destroyed after the
    // manager, whose destructor still calls into the SDK.
    static IPCManagerGui* const manager = [] {
        JVVpnSDK::JVVpn::instance().isVpnEnabled();
        static IPCManagerGui instance;
        return &instance;
    }();
    return manager;
}
