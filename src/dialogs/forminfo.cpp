/*
 * Builds the about box as four tabs (Information, Disclaimer, Credits, VELKO) with a close button
 * below them. The constructor lays out every widget with default texts and ends by calling
 * FormCreate. FormCreate fills the dated captions and the version line, and replaces the memo
 * texts with files from the program folder when those can be read. FormShow paints the first and
 * fourth tabs and both memos in the page colour, then applies the size from InfoFontSize through
 * SetFontSize. A link button is enabled only when InfoBoxData holds its address, and every click
 * goes through Open, which passes a non-empty address to UiPrompts::openUrl.
 */
#include "dialogs/forminfo.h"
#include "core/catalog_readers.h"
#include "core/po_file.h"
#include "core/program_settings.h"

#include "core/ui_prompts.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The window colour of the Information and VELKO tabs; a darker(115) shade of it is the memos'
// base colour.
const QColor PageColour(72, 93, 139);

// The dates' captions; each date follows its caption after a space.
constexpr ResString kDateCaptions[] = {
    {"rsinfoqebversion", "QEB version: "},         {"rsinfoavversion", "QEB antivirus version: "},
    {"rsinfoutversion", "QEB utility version: "},  {"rsinfolnxversion", "QEB linux version: "},
    {"rsinfowinversion", "QEB windows version: "}, {"rsinfoderversion", "QEB derivate version: "},
    {"rsinfovelkoversion", "VELKO_1 version: "},
};
// The object names of the seven date labels, in the same order as the captions.
const char* const kDateNames[] = {"StaticVersionQEB",    "StaticVersionQEBAVR", "StaticVersionQEBUTI",
                                  "StaticVersionQEBLNX", "StaticVersionQEBWIN", "StaticVersionQEBDER",
                                  "StaticVersionVELKO"};

constexpr ResString rsinfocredits{"rsinfocredits",
                                  "VELKO Tallimor is made with Qt, pugixml, OpenSSL, 7-Zip, wget, syslinux, GRUB and "
                                  "the work of everyone who keeps them."};
constexpr ResString rsinfodisclaimer{"rsinfodisclaimer",
                                     "VELKO Tallimor is given as it is, without warranty of any kind. Keep a copy of "
                                     "your data before you write a drive."};
constexpr ResString rsinfodedication{"rsinfodedication", "To those who keep old machines running,\n"
                                                         "and to those who start again\n"
                                                         "from a stick in a drawer."};
constexpr ResString kInfoCaptions[] = {
    {"rsinfotitle", "Info"},
    {"rsinfoversion", "Version:"},
    {"rsinfopublisher", "Published by the VELKO team"},
    {"rsinfohomepage", "Home page"},
    {"rsinfomail", "Mail"},
    {"rsinfoinformation", "Information"},
    {"rsinfodisclaimertab", "Disclaimer"},
    {"rsinfocreditstab", "Credits"},
};

// A link image: a rounded tile in the page's colours with a short mark.
QIcon Tile(const QString& mark, const QColor& colour)
{
    // A 48 px transparent pixmap with a rounded square inset by 2 px and a 2 px white border. A
    // mark longer than two characters gets 13 px bold text so that "www" fits; one or two
    // characters get 22 px.
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(QPen(Qt::white, 2));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(mark.size() > 2 ? 13 : 22);
    p.setFont(f);
    p.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, mark);
    return QIcon(pm);
}

QToolButton* LinkImage(QWidget* parent, const char* name, const QString& mark, const QColor& colour, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(Tile(mark, colour));
    b->setIconSize(QSize(40, 40));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    return b;
}

QLabel* WhiteLabel(QWidget* parent, const QString& name, const QString& text, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    return l;
}

QPlainTextEdit* Memo(QWidget* parent, const char* name, const QString& text)
{
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setPlainText(text);
    return m;
}

// The lines of a text file; false when it cannot be read.
bool FileLines(const QString& path, QString& text)
{
    // Read as UTF-8 in text mode. One trailing newline is dropped so the memo does not end on an
    // empty line. On failure text is left untouched.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromUtf8(f.readAll());
    if (text.endsWith('\n'))
        text.chop(1);
    return true;
}
} // namespace

TFormInfo::TFormInfo(const QString& appDir, InfoBoxData data, UiPrompts& prompts, int firstPage, QWidget* parent)
    : TVelkoDialog(appDir, parent), data_(std::move(data)), prompts_(prompts)
{
    setObjectName(QStringLiteral("FormInfo"));
    setWindowTitle(QStringLiteral("Info"));
    SetCaptions(kInfoCaptions);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The starting size; the fixed-size hint above keeps the window from being resized by the
    // frame on Windows.
    SetStartSize({550, 280});

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    pages_->setAutoFillBackground(true);
    // Every tab whole: what the screen cannot hold across is scrolled to.
    pages_->setUsesScrollButtons(false);

    // Information
    auto* info = new QWidget;
    info->setObjectName(QStringLiteral("TabInfo"));
    auto* bevel = new QFrame(info);
    bevel->setObjectName(QStringLiteral("Bevel_info"));
    bevel->setFrameShape(QFrame::StyledPanel);
    bevel->setStyleSheet(QStringLiteral("QFrame#Bevel_info { border: 1px solid white; border-radius: 4px; }"));
    auto* infoLay = new QVBoxLayout(info);
    infoLay->setContentsMargins(6, 6, 6, 6);
    infoLay->addWidget(bevel);
    auto* grid = new QGridLayout(bevel);
    // Nine lines in a fixed box: the room between them goes to the lines,
    // so that "_" and descenders are not cut.
    grid->setContentsMargins(10, 4, 10, 4);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(0);
    staticVersion_ = WhiteLabel(bevel, QStringLiteral("StaticVersion"), QStringLiteral("Version:"), true);
    staticVersion_->setWordWrap(true);
    publisher_ = WhiteLabel(bevel, QStringLiteral("LabelPublisher"), QStringLiteral("Published by the VELKO team"),
                            true);
    grid->addWidget(staticVersion_, 0, 0);
    grid->addWidget(publisher_, 1, 0);
    // Date rows take grid rows 2–8, under the version (row 0) and the publisher (row 1). Each
    // label starts with only its caption; FormCreate adds the dates.
    for (int i = 0; i < 7; ++i) {
        QLabel* l = WhiteLabel(bevel, QString::fromLatin1(kDateNames[i]), Tr(kDateCaptions[i]));
        dateLabels_ << l;
        grid->addWidget(l, 2 + i, 0);
    }
    auto* links = new QGridLayout;
    links->setSpacing(4);
    auto* home = LinkImage(bevel, "ImageLink", QStringLiteral("www"), QColor(0x2e, 0x7d, 0x32),
                           QStringLiteral("Home page"));
    auto* fb = LinkImage(bevel, "linkbf", QStringLiteral("f"), QColor(0x3b, 0x59, 0x98), QStringLiteral("Facebook"));
    auto* tw = LinkImage(bevel, "linktw", QStringLiteral("t"), QColor(0x1d, 0x9b, 0xf0), QStringLiteral("Twitter"));
    auto* mail = LinkImage(bevel, "ImageMail", QStringLiteral("@"), QColor(0xc6, 0x28, 0x28), QStringLiteral("Mail"));
    auto* li = LinkImage(bevel, "linkedin", QStringLiteral("in"), QColor(0x00, 0x77, 0xb5), QStringLiteral("LinkedIn"));
    links->addWidget(home, 0, 0);
    links->addWidget(mail, 0, 1);
    links->addWidget(fb, 1, 0);
    links->addWidget(tw, 1, 1);
    links->addWidget(li, 2, 0);
    // The tiles span all nine rows of column 1, aligned top right, while column 0's stretch takes
    // the spare width.
    grid->addLayout(links, 0, 1, 9, 1, Qt::AlignTop | Qt::AlignRight);
    grid->setColumnStretch(0, 1);
    connect(home, &QToolButton::clicked, this, &TFormInfo::ImageLinkClick);
    connect(mail, &QToolButton::clicked, this, &TFormInfo::ImageMailClick);
    connect(fb, &QToolButton::clicked, this, &TFormInfo::linkbfClick);
    connect(tw, &QToolButton::clicked, this, &TFormInfo::linktwClick);
    connect(li, &QToolButton::clicked, this, &TFormInfo::linkedinClick);
    // A button with no address is disabled; Open would also ignore an empty address.
    home->setEnabled(!data_.homePageUrl.isEmpty());
    mail->setEnabled(!data_.mailAddress.isEmpty());
    fb->setEnabled(!data_.facebookUrl.isEmpty());
    tw->setEnabled(!data_.twitterUrl.isEmpty());
    li->setEnabled(!data_.linkedinUrl.isEmpty());
    pages_->addTab(info, QStringLiteral("Information"));

    // Disclaimer, Credits
    auto* disc = new QWidget;
    disc->setObjectName(QStringLiteral("TabDisc"));
    memoDisc_ = Memo(disc, "MemoDisc", Tr(rsinfodisclaimer));
    (new QVBoxLayout(disc))->addWidget(memoDisc_);
    pages_->addTab(disc, QStringLiteral("Disclaimer"));
    auto* crd = new QWidget;
    crd->setObjectName(QStringLiteral("TabCrd"));
    memoCr_ = Memo(crd, "MemoCr", Tr(rsinfocredits));
    (new QVBoxLayout(crd))->addWidget(memoCr_);
    pages_->addTab(crd, QStringLiteral("Credits"));

    // VELKO
    auto* velko = new QWidget;
    velko->setObjectName(QStringLiteral("TabVelko"));
    auto* velkoLay = new QHBoxLayout(velko);
    auto* home2 = LinkImage(velko, "ImageLink2", QStringLiteral("www"), QColor(0x2e, 0x7d, 0x32),
                            QStringLiteral("Home page"));
    home2->setEnabled(!data_.homePageUrl.isEmpty());
    connect(home2, &QToolButton::clicked, this, &TFormInfo::ImageLinkClick);
    // Five leading newlines push the dedication down inside a label aligned to the bottom, so it
    // sits low on the tab beside the home tile.
    labelVelko_ = WhiteLabel(velko, QStringLiteral("Label_VELKO"), "\n\n\n\n\n" + Tr(rsinfodedication), true);
    labelVelko_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    velkoLay->addWidget(home2, 0, Qt::AlignTop);
    velkoLay->addWidget(labelVelko_, 1);
    pages_->addTab(velko, QStringLiteral("VELKO"));

    esciBtn_ = new QPushButton(this);
    esciBtn_->setObjectName(QStringLiteral("EsciBtn"));
    connect(esciBtn_, &QPushButton::clicked, this, &QDialog::accept);
    SetFrameMargins(6, 6, 6, 6);
    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(pages_, 1);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    foot->addWidget(esciBtn_);
    SetFoot(foot);

    // firstPage is clamped to 0..3: 7 opens the VELKO tab and -1 opens Information.
    pages_->setCurrentIndex(std::clamp(firstPage, 0, pages_->count() - 1));
    // Must run after every widget exists, since it writes into dateLabels_, both memos and the
    // version label.
    FormCreate();
}

int TFormInfo::InfoFontSize(const QString& appDir)
{
    const ProgramSettings settings(appDir);
    // A missing key gives 9; a present key gives its value less one, so textsize 10 gives 9.
    if (!settings.Has(Setting::TextSize))
        return 9;
    return settings.Read(Setting::TextSize, 9) - 1;
}

QString TFormInfo::DatedCaption(const QString& caption, const QString& dateText)
{
    if (dateText.isEmpty())
        return caption;
    // The text must match "yyyy-MM-dd HH.mm" exactly, with a dot between hours and minutes. An
    // empty or non-matching text returns the caption unchanged; a valid date is added after a
    // space as dd/MM/yyyy HH:mm.
    const QDateTime when = QDateTime::fromString(dateText, QStringLiteral("yyyy-MM-dd HH.mm"));
    if (!when.isValid())
        return caption;
    return caption + " " + when.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

void TFormInfo::FormCreate()
{
    esciBtn_->setText(Tr(rsexit));
    const QFileInfo payload(ProgramFolder() + "/VELKO_1");
    const QLocale locale = LanguageLocale();
    // The VELKO_1 date is the modification time of that file, shown in the language's short date
    // and long time. When the file is absent, the label keeps its bare caption.
    if (payload.exists()) {
        const QDateTime when = payload.lastModified();
        dateLabels_[6]->setText(Tr(kDateCaptions[6]) + " " + locale.toString(when.date(), QLocale::ShortFormat) + " " +
                                locale.toString(when.time(), QLocale::LongFormat));
    }
    // value(i) gives an empty string past the end of the list, so a shorter list leaves the later
    // captions bare.
    for (int i = 0; i < 6; ++i)
        dateLabels_[i]->setText(DatedCaption(Tr(kDateCaptions[i]), data_.dates.value(i)));
    staticVersion_->setText("VELKO Tallimor " + data_.programVersion);
    QString text;
    // The built-in credits and disclaimer stay unless the file reads; the licence comes through
    // ParagraphText, which may return nothing.
    if (FileLines(ProgramFolder() + "/CFG/Credits/credits.txt", text))
        memoCr_->setPlainText(text);
    if (const auto licence = ParagraphText(ProgramFolder() + "/CFG/license.txt"))
        memoDisc_->setPlainText(*licence);
}

void TFormInfo::FormShow()
{
    // Set again on every show, after FormCreate has already set it once.
    esciBtn_->setText(Tr(rsexit));
    QPalette pal = pages_->palette();
    pal.setColor(QPalette::Window, PageColour);
    pal.setColor(QPalette::Base, PageColour.darker(115));
    pal.setColor(QPalette::Text, Qt::white);
    // Pages 0 and 3 are Information and VELKO. Disclaimer and Credits keep the default palette;
    // only their memos take the colours.
    for (QWidget* page : {pages_->widget(0), pages_->widget(3)}) {
        page->setAutoFillBackground(true);
        page->setPalette(pal);
    }
    for (QPlainTextEdit* m : {memoDisc_, memoCr_})
        m->setPalette(pal);
    SetFontSize();
}

void TFormInfo::SetFontSize()
{
    // The setting is read again on each show, so a change between two showings is picked up. The
    // dedication is set two points larger, in bold italic.
    const int size = InfoFontSize(ProgramFolder());
    QList<QWidget*> sized{esciBtn_, staticVersion_, publisher_, memoDisc_, memoCr_};
    for (QLabel* l : dateLabels_)
        sized << l;
    for (QWidget* w : sized) {
        QFont f = w->font();
        f.setPointSize(size);
        w->setFont(f);
    }
    QFont big = labelVelko_->font();
    big.setPointSize(size + 2);
    big.setBold(true);
    big.setItalic(true);
    labelVelko_->setFont(big);
}

void TFormInfo::Open(const QString& url)
{
    if (!url.isEmpty())
        prompts_.openUrl(QUrl(url));
}

void TFormInfo::ImageLinkClick()
{
    // The home page address is passed through TrackedAddress with the program version and
    // "/index.php"; both home tiles lead here.
    Open(TrackedAddress(data_.homePageUrl, data_.programVersion, QStringLiteral("/index.php")));
}

void TFormInfo::ImageMailClick()
{
    const QString a = data_.mailAddress;
    // A bare address gets the "mailto:" prefix so the URL opens a mail client. An empty address
    // stays empty, and Open then does nothing.
    Open(a.isEmpty() || a.startsWith(QLatin1String("mailto:")) ? a : "mailto:" + a);
}

// The social links open the addresses exactly as given.
void TFormInfo::linkbfClick() { Open(data_.facebookUrl); }
void TFormInfo::linktwClick() { Open(data_.twitterUrl); }
void TFormInfo::linkedinClick() { Open(data_.linkedinUrl); }
