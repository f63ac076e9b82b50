#pragma once
// The program's English string table, read from the source tree, as the process's translator:
// installed once, whichever updater suite runs first. GUI thread.
#include <QCoreApplication>

#include "ostragui/i18n/VelmoraTranslator.h"

namespace updatertest {

inline void useEnglishStringTable() {
    static VelmoraTranslator* const translator = [] {
        VelmoraTranslator::setCurrentLanguage("en");
        auto* table = new VelmoraTranslator(qApp, QStringLiteral(JV_STRING_TABLES "/"));
        table->loadCurrentLanguage();
        QCoreApplication::installTranslator(table);
        return table;
    }();
    (void)translator;
}

}  // namespace updatertest
