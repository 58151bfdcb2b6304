#include "dialogs/dialog_look.h"
#include "core/program_settings.h"

#include <QAbstractButton>
#include <QFile>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

int DialogFontSize(const QString& appDir)
{
    const ProgramSettings settings(appDir);
    if (!settings.Has(Setting::TextSize))
        return 10;
    const int size = settings.Read(Setting::TextSize);
    return size > 0 ? size : 10;
}

QString JoinParagraphLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // The file's last line break ends its last line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QStringList out;
    bool goesOn = false;
    for (const QString& line : lines) {
        const QString words = line.trimmed();
        if (words.isEmpty()) {
            out << QString();
            goesOn = false;
        } else if (goesOn) {
            out.last() += QLatin1Char(' ') + words;
        } else {
            out << words;
            goesOn = true;
        }
    }
    return out.join(QLatin1Char('\n'));
}

std::optional<QString> ParagraphText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    return JoinParagraphLines(QString::fromUtf8(file.readAll()));
}

TVelkoDialog::TVelkoDialog(const QString& appDir, QWidget* parent) : QDialog(parent), appDir_(appDir)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DialogBackground);
    setPalette(pal);
}

void TVelkoDialog::ApplyLook()
{
    const int size = DialogFontSize(appDir_);
    QFont f = font();
    f.setPointSize(size);
    setFont(f);
    for (QWidget* w : findChildren<QWidget*>()) {
        QFont wf = w->font();
        wf.setPointSize(size);
        w->setFont(wf);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            QPalette lp = label->palette();
            lp.setColor(QPalette::WindowText, Qt::white);
            label->setPalette(lp);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w);
                   button && !button->text().isEmpty() && !qobject_cast<QPushButton*>(w)) {
            QPalette bp = button->palette();
            bp.setColor(QPalette::WindowText, Qt::white);
            button->setPalette(bp);
        }
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TVelkoDialog::showEvent(QShowEvent* event)
{
    ApplyLook();
    // Before FormShow, which may size the dialog to its texts.
    TranslateCaptions(this, {captions_, DialogCaptions});
    FormShow();
    QDialog::showEvent(event);
}

SaveClearButtons MakeSaveClearButtons(QWidget* dialog, const QString& saveName, const QString& clearName)
{
    SaveClearButtons b{new QPushButton(dialog), new QPushButton(dialog), new QHBoxLayout};
    b.save->setObjectName(saveName);
    b.save->setDefault(true);
    b.clear->setObjectName(clearName);
    b.row->addStretch(1);
    b.row->addWidget(b.save);
    b.row->addWidget(b.clear);
    return b;
}

QLabel* MakeNoteLabel(QWidget* dialog)
{
    auto* note = new QLabel(dialog);
    note->setObjectName(QStringLiteral("NoteLabel"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #ff6b6b; font-weight: bold;"));
    note->hide();
    return note;
}

void ShowNote(QLabel* note, const QString& text)
{
    note->setText(text);
    note->setVisible(!text.isEmpty());
}
