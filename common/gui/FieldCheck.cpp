/*
 * Refuses a field's text by showing an error box over its window, then putting the focus and a
 * full selection back on the field.
 */
#include "common/gui/FieldCheck.h"

#include <QLineEdit>
#include <QMessageBox>

namespace zelto {

void RefuseFieldText(QLineEdit *field, const QString &message, const QString &caption)
{
    QMessageBox::critical(field->window(), caption, message);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

} // namespace zelto
