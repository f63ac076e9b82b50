// Engine messages into the program's log; resources from Qt resources and local files.
#include "ostragui/engine/host/JV3DHostCallbacks.h"

#include <QFile>
#include <QString>
#include <QUrl>

#include "common/logging/HLXLogLine.h"
#include "ostragui/engine/JV3DUtils.h"

namespace {
// Forwards engine messages to the program's log and answers the engine's resource requests with
// file contents. setupJV3DHostCallbacks stores the demotion flag and then installs both function
// pointers. A request goes from URI to file name to bytes, and the response reaches
// request->callback whether or not the file could be opened.
bool demoteErrors = false;
}  // namespace

void setupJV3DHostCallbacks(bool demoteEngineErrors) {
    demoteErrors = demoteEngineErrors;
    jv3d::logCallback = &_JV3DLogCallback;
    jv3d::uriRequestCallback = &_JV3DUriRequestCallback;
}

void _JV3DLogCallback(JV3DLogLevel level, const char* tag, const char* text) {
    int programLevel = level;
    if (demoteErrors && (level == JV3DLogLevelFatal || level == JV3DLogLevelError)) programLevel = JV3DLogLevelInfo;
    // A null tag or text is written as an empty string instead of being passed on as a null
    // pointer.
    HLXLogLine(programLevel, tag ? tag : "") << (text ? text : "");
}

void _JV3DUriRequestCallback(const jv3d::shared_ptr<jv3d::UriRequest>& request) {
    JV3DLogVerboseText("_JV3DUriRequestCallback", request->uri);
    auto response = std::make_shared<jv3d::UriResponse>();
    response->request = request;
    QString path = QString::fromStdString(request->uri);
    QString fileName;
    if (path.startsWith(QLatin1String(":/"))) {
        // Country flags live with the other flag images; the pin stays where it is.
        if (path.startsWith(QLatin1String(":/globe/flag_")) && !path.endsWith(QLatin1String("flag_pin.png")))
            path.replace(QLatin1String(":/globe/"), QLatin1String(":/images/flags/"));
        // For example, :/globe/flag_de.png is read from :/images/flags/flag_de.png, while
        // :/globe/flag_pin.png is read as given.
        fileName = path;
    } else if (path.startsWith(QLatin1String("file:///"))) {
        fileName = QUrl(path).toLocalFile();
    }
    // A URI in any other form leaves fileName empty and ends in the error branch.
    QFile file(fileName);
    if (!fileName.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        response->data = std::make_shared<std::vector<unsigned char>>(bytes.begin(), bytes.end());
        if (JV3DUtils::endsWith(request->uri, ".png")) {
            response->headers["Content-Type"] = "image/png";
        } else if (JV3DUtils::endsWith(request->uri, ".svg")) {
            response->headers["Content-Type"] = "image/svg+xml";
        } else {
            HLXLogLine(JV::LogLevel::Warning, "_JV3DUriRequestCallback") << "Unknown content type";
        }
    } else {
        // Logs path rather than request->uri, so a redirected flag shows the place that was tried.
        HLXLogLine(JV::LogLevel::Error, "_JV3DUriRequestCallback") << "Failed to open file:" << path.toStdString();
    }
    if (request->callback) request->callback(response);
}
