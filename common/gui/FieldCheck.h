#pragma once
// Dialogs that check a field when OK is pressed refuse its text this way.

class QLineEdit;
class QString;

namespace zelto {

// Shows `message` in an error box captioned `caption` over the field's
// window, then gives the field the focus with its text selected, so that the
// dialog stays open on the text to correct.
void RefuseFieldText(QLineEdit *field, const QString &message, const QString &caption);

} // namespace zelto
