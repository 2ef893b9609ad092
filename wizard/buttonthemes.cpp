#include "buttonthemes.h"

ButtonTheme offerButtonTheme()
{
    ButtonTheme theme;
    theme.trialButton = QStringLiteral("QPushButton#noGoPV\n{\n\tcolor: #ffffff;\n\tfont-size: 14px;\n    "
                                       "background-color: #6e7b83;\n    background-repeat: none;    \n    border: "
                                       "none;\n\tfont-family: Segoe UI;\n}\n\nQPushButton#noGoPV:hover\n{\n "
                                       "background-color: #74818a;\n}\n\nQPushButton#noGoPV:pressed\n{\n    "
                                       "background-color: #74818a;\n}");
    theme.trialShadow = QStringLiteral("background: #4b5c66;");
    theme.nextButton = QStringLiteral("QPushButton#nextPushButton\n{\n\tcolor: #ffffff;\n\tfont-size: 14px;\n    "
                                      "background-color: #94c14a;\n    background-repeat: none;    \n    border: "
                                      "none;\n\tfont-family: Segoe UI;\n}\n\nQPushButton#nextPushButton:hover\n{\n    "
                                      "background-color: #97c94d;\n}\n\nQPushButton#nextPushButton:pressed\n{\n    "
                                      "background-color: #97c94d;\n}");
    theme.nextShadow = QStringLiteral("background: #008c96;");
    return theme;
}
