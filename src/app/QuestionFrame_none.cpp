#include "QuestionFrame.h"

// Without an X server the platform's own question box frame has only its close button.
void askForCloseButtonOnly(QWidget*) {}
