#include "dialogs/insertText.h"

TInsertText::TInsertText(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InsertText"));
}
