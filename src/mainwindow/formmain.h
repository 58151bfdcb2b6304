#pragma once
#include "core/catalog_readers.h"
#include "core/program_context.h"

#include <QMainWindow>

class QLabel;
class QPlainTextEdit;
struct MenuContext;

// The main window and hub of the program.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // program: the context built at start-up; the window keeps its own copy
    // and hands copies to the jobs it starts.
    explicit TFormMain(const ProgramContext& program, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Rebuild an existing drive's menus from its VELKO/software.xml (the
    // window side of the menu writers). Return whether every file was written.
    bool UpdateSyslinuxMenu(const QString& mountPoint);
    bool UpdateEfiMenu(const QString& mountPoint);

    // Status hooks of the window.
    void SetStatusPanelText(const QString& text, int panel);
    void AddReportLine(const QString& text);
    QString StatusPanelText(int panel) const;
    QString ReportText() const;

    // The catalog lists the window shows (filled at start-up).
    CatalogLists Catalogs;

    const ProgramContext& Program() const { return program_; }
    ProgramContext& Program() { return program_; }

private:
    MenuContext RebuildContext(const QString& mountPoint) const;

    ProgramContext program_;
    QList<QLabel*> panels_;          // StatusBar1 panels 0..3
    QPlainTextEdit* reportEdit_ = nullptr;
};

// The one main form, created by the program entry.
inline TFormMain* FormMain = nullptr;
