#pragma once

#include "link/ClockListModel.h"

#include <QWidget>

class QPushButton;
class QTableView;

// Communication > Clock Communication Parameters: the editable list of the
// serial clocks. Each completed row is written at once; the selected clock's
// row can be neither edited nor deleted.
class frmSerialClkCommParm : public QWidget {
    Q_OBJECT
public:
    frmSerialClkCommParm();
    ~frmSerialClkCommParm() override;

    ClockListModel *Data1 = nullptr;
    QTableView *TDBGrid1 = nullptr;
    QPushButton *cmdRefresh = nullptr;
    QPushButton *cmdClose = nullptr;

    void cmdRefresh_Click();
    // Starts a clock on the new-row line, showing the table's defaults.
    void AddRow();
    // Deletes the current row's clock after its question; the selected clock is refused.
    void DeleteRow();
    // Writes a pending edit or addition; a refusal shows the five-line box
    // and stores nothing: a new clock stays on its line to be mended. False
    // when refused.
    bool WritePendingRow();
    void TDBGrid1_HeadClick(int column);
    // The row is the selected clock's: it is neither edited nor deleted.
    bool IsSelectedClock(int row) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString clockOfRow(int row) const;
};
