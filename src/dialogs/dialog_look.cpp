#include "dialogs/dialog_look.h"
#include "core/program_settings.h"
#include "dialogs/content_scroll.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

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

// The body's scroll area: it asks for the whole of its content, and tells
// the dialog when the content has grown.
class TDialogScroll : public TContentScroll {
public:
    TDialogScroll(QWidget* content, TVelkoDialog* dialog) : TContentScroll(content, dialog), dialog_(dialog) {}
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame, frame);
    }

protected:
    void ContentChanged() override
    {
        // The content has laid itself out anew: the dialog grows with it.
        if (dialog_->isVisible())
            dialog_->FitToContent();
    }

private:
    TVelkoDialog* dialog_;
};

TVelkoDialog::TVelkoDialog(const QString& appDir, QWidget* parent) : QDialog(parent), appDir_(appDir)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DialogBackground);
    setPalette(pal);
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("DialogBody"));
    scroll_ = new TDialogScroll(body_, this);
    scroll_->setObjectName(QStringLiteral("DialogScroll"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(scroll_, 1);
}

void TVelkoDialog::SetFoot(QLayout* row)
{
    foot_ = row;
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void TVelkoDialog::SetFrameMargins(int left, int top, int right, int bottom)
{
    layout()->setContentsMargins(left, top, right, bottom);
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
}

QSize TVelkoDialog::WantedSize(const QSize& room) const
{
    const QLayout* lay = layout();
    const QMargins m = lay->contentsMargins();
    const QSize around(m.left() + m.right(), m.top() + m.bottom());
    const QSize foot = foot_ ? foot_->sizeHint() : QSize(0, 0);
    const int footRoom = foot_ ? foot.height() + std::max(0, lay->spacing()) : 0;
    const int frame = 2 * scroll_->frameWidth();
    const QSize hint = body_->sizeHint();
    const QSize least = body_->minimumSizeHint();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    // The height the content needs when laid out across view pixels; a
    // content wider than that is scrolled across.
    const auto contentHeight = [&](int view) {
        const int across = std::max(view, least.width());
        int h = body_->hasHeightForWidth() ? body_->heightForWidth(across) : hint.height();
        h = std::max(h, least.height());
        return least.width() > view ? h + bar : h;
    };
    int width = std::max({start_.width(), hint.width() + frame + around.width(), foot.width() + around.width()});
    width = std::min(width, room.width());
    const int chrome = frame + footRoom + around.height();
    int height = contentHeight(width - around.width() - frame) + chrome;
    if (height > room.height()) {
        // Scrolled down: the scroll bar takes its room beside the content.
        width = std::min(width + bar, room.width());
        height = contentHeight(width - around.width() - frame - bar) + chrome;
    }
    height = std::max(height, start_.height());
    return QSize(width, std::min(height, room.height()));
}

void TVelkoDialog::FitToContent()
{
    if (isVisible())
        Fit(false);
}

void TVelkoDialog::Fit(bool opening)
{
    const QSize room = ScreenRoom(*this);
    // The user may make it smaller, down to the button row and a little
    // of the body, as far as the screen has the room.
    setMinimumSize(layout()->totalMinimumSize().boundedTo(room));
    QSize want = WantedSize(room);
    if (!opening)
        want = want.expandedTo(size()).boundedTo(room);
    if (want != size())
        resize(want);
    KeepOnScreen(opening);
}

void TVelkoDialog::KeepOnScreen(bool centre)
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // Until the window manager has framed it, its frame is the room it keeps.
    QRect frame = frameGeometry();
    frame.setSize(size() + (avail.size() - ScreenRoom(*this)));
    if (centre)
        frame.moveCenter(avail.center());
    frame.moveRight(std::min(frame.right(), avail.right()));
    frame.moveBottom(std::min(frame.bottom(), avail.bottom()));
    frame.moveLeft(std::max(frame.left(), avail.left()));
    frame.moveTop(std::max(frame.top(), avail.top()));
    // Before its window is made, a move places the frame: the window
    // manager puts the frame's corner there. Once made, the frame it has.
    if (frame.topLeft() != pos())
        move(frame.topLeft());
}

void TVelkoDialog::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        ApplyLook();
        // Before FormShow, which may set texts that take more room.
        TranslateCaptions(this, {captions_, DialogCaptions});
        FormShow();
        // Its size and place are final before the window is made: the
        // window manager frames it where it was put, and no resize follows
        // while it does so (a resize then went out with the place the
        // toolkit had read mid-way, the screen's corner).
        ensurePolished();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layout()->activate();
        Fit(true);
    }
    QDialog::setVisible(visible);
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
