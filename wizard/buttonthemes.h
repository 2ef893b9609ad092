#pragma once

#include <QString>

// Style sheets of the two bottom buttons and the coloured blocks that lie under them as shadows.
struct ButtonTheme
{
    QString trialButton;
    QString trialShadow;
    QString nextButton;
    QString nextShadow;
};

// The green and slate colours the buttons wear over the special-offer banner.
ButtonTheme offerButtonTheme();
