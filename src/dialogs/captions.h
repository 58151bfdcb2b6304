#pragma once
#include "core/messages.h"

#include <QString>
#include <functional>
#include <initializer_list>

class QWidget;

// A window's fixed captions are built with their English texts; these put
// them in the current language. The English text a widget was given is kept
// on the widget, so the captions follow every later change of language, and
// a text the program set since (a value, a message) is left alone.

// Puts every fixed caption below root (window title, labels, buttons, group
// boxes, tabs, field hints, tool-tips, read-only memos, list headers, the
// widgets' own actions) in the current language. Combo boxes are left to
// their owners: their items are mostly values.
void TranslateCaptions(QWidget* root, std::initializer_list<CaptionTable> tables);

// One text of an object (which: "text", "tip", ...) put in the current
// language through set, when it is a caption of the tables.
void TranslateCaption(QObject* o, const char* which, const QString& shown, std::initializer_list<CaptionTable> tables,
                      const std::function<void(const QString&)>& set);

// The texts every dialog may show.
extern const CaptionTable DialogCaptions;
