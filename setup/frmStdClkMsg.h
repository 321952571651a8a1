#pragma once

#include "link/ClockListModel.h"

#include <QWidget>

class QPushButton;
class QTableView;

// The clock prompts of ClkMsg as the grid edits them: each edit of a stored
// prompt is stored at once; one the table refuses shows the error box and is
// undone. The new-row line keeps what is typed until the cursor leaves it.
class ClkMsgModel : public ClockListModel {
    Q_OBJECT
public:
    enum Column { PromptName, PromptNo, Prompt };

    ClkMsgModel(QObject *parent, const Platform::Database &db, const QString &targetType);

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The row that takes a new prompt; tests type there through it.
    int newRow() const { return QSqlTableModel::rowCount(); }
    // Stores the prompt typed on the new-row line, whole. False, after its
    // box, when it is refused: it stays on its line to be mended. A line
    // emptied again is forgotten.
    bool writeNewRow();

private:
    // Throws with the reason when the grid may not store `value` in `column`.
    void check(int column, const QString &value) const;
    void readAll();

    QString m_targetType;
};

// "Clock Messages Setup".
class frmStdClkMsg : public QWidget {
    Q_OBJECT
public:
    frmStdClkMsg();

    QTableView *TDBGrid1;
    QPushButton *cmdClose;
    ClkMsgModel *Data1 = nullptr;   // none when opening failed

protected:
    void closeEvent(QCloseEvent *event) override;
};
