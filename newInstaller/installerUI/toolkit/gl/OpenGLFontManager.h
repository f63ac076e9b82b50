#pragma once
// The process's fonts, made on first request and kept per face and style key
// ((bold + 2 italic + 4 underline + 8 strikeout) * 65536 + points) until cleared. An empty
// face is "Segoe UI", as fontconfig resolves it. GUI thread only.
#include <map>
#include <memory>
#include <string>

class OpenGLFont;

class OpenGLFontManager {
public:
    static OpenGLFontManager& instance();

    OpenGLFontManager() = default;
    virtual ~OpenGLFontManager();
    virtual void clear();
    virtual OpenGLFont* getFont(int size, bool bold, bool italic, bool underline, bool strikeout, std::string face);

    static int styleKey(int size, bool bold, bool italic, bool underline, bool strikeout);

private:
    std::map<std::string, std::map<int, std::unique_ptr<OpenGLFont>>> fonts;
};
