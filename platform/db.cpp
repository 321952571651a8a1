/*
 * Wraps Qt's QSQLITE driver so every open, query and transaction failure becomes a Platform::Error
 * whose number comes from SQLite's primary result code or, failing that, from the engine's
 * message. Each Database owns one Connection, registered under a unique Qt name, and reaches the
 * driver's raw sqlite3 handle. Transaction scopes nest through the connection's depth counter: the
 * outermost is a driver BEGIN, and inner ones are savepoints prepared once per level as
 * EngineStatements. EngineStatements call the sqlite3 API directly. The Connection keeps weak
 * references to them so it can finalize each one before the driver closes the handle.
 */
#include "platform/db.h"

#include "platform/clock.h"
#include "platform/error.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

#include <sqlite3.h>

namespace Platform {

namespace {

// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

// Doubles each embedded quote and wraps the result in quotes, so a"b becomes "a""b".
QString QuotedName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

namespace {

QString nextConnectionName()
{
    // Atomic so that Databases opened on different threads still get distinct Qt connection names:
    // tev-db-0, tev-db-1, and so on.
    static QAtomicInteger<int> counter;
    return QStringLiteral("tev-db-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Returns -1 when the native code is empty or not a number.
int primaryCode(const QSqlError &error)
{
    bool numeric = false;
    // The low byte of an extended result code is its primary code; for example, 517 & 0xFF is 5,
    // which is SQLITE_BUSY.
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xFF;
    return numeric ? code : -1;
}

// The result code decides first; the text checks catch failures the engine reports only with its
// generic error code.
int engineNumber(int primary, const QString &text)
{
    switch (primary) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ErrorNo::DatabaseCorrupt;
    case SQLITE_CANTOPEN: return ErrorNo::DatabaseMissing;
    case SQLITE_CONSTRAINT: return ErrorNo::DuplicateKey;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorNo::RecordLocked;
    case SQLITE_READONLY: return ErrorNo::FileLocked;
    default: break;
    }
    if (text.startsWith(QLatin1String("no such table")))
        return ErrorNo::TableNotFound;
    if (text.startsWith(QLatin1String("no such column")) || text.contains(QLatin1String("has no column named")))
        return ErrorNo::ItemNotFound;
    if (text.contains(QLatin1String("syntax error")))
        return ErrorNo::SyntaxError;
    return ErrorNo::DatabaseEngine;
}

QString describe(const QSqlError &error)
{
    // The engine's own message is preferred; Qt's text is the fallback when the driver gives none.
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

void bindAll(QSqlQuery &query, const QVariantList &values)
{
    // The values are bound positionally, in the order the placeholders appear.
    for (const QVariant &value : values) {
        // A null QString is the empty text here; only an empty QVariant is NULL.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
}

// Why a file that is there could not be opened or read as a database. Only
// what the engine calls corrupt is offered for repair: a repair of a file that
// is merely locked or unreadable would set a healthy database aside.
Error openError(const QSqlError &error, const QString &path)
{
    switch (primaryCode(error)) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Error(ErrorNo::DatabaseCorrupt,
                     QStringLiteral("'%1' is not a database or is damaged: %2").arg(path, describe(error)));
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Error(ErrorNo::RecordLocked, QStringLiteral("Could not update; currently locked."));
    // Every other code, including SQLITE_CANTOPEN for a file that exists, is reported as
    // unreadable.
    default: return Error(ErrorNo::FileLocked, QStringLiteral("Cannot read '%1': %2").arg(path, describe(error)));
    }
}

} // namespace

Error databaseError(const QSqlError &error, const QString &context)
{
    QString text = describe(error);
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    // The number is taken from the engine's text rather than the prefixed one, so a context cannot
    // change which error matches.
    return Error(engineNumber(primaryCode(error), error.databaseText()), text);
}

namespace {

// The engine's error for a failed call on its own handle, as databaseError gives it.
Error engineError(sqlite3 *engine, int code)
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(engine));
    // Masked like primaryCode, so extended codes map the same way as errors that come through the
    // driver.
    return Error(engineNumber(code & 0xFF, message), message);
}

} // namespace

struct Database::EngineStatement::Engine {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    bool started = false;  // stepped since it was last reset
    // finalize leaves stmt null, so finalizing again after the connection already did is harmless,
    // because sqlite3_finalize ignores a null statement.
    ~Engine() { finalize(); }
    void finalize()
    {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    void restart()
    {
        // A statement that was never stepped is not reset again; its bindings survive a reset
        // either way.
        if (started)
            sqlite3_reset(stmt);
        started = false;
    }
};

struct Database::Connection {
    QString name;
    int depth = 0;  // open Transaction scopes; the outer one is BEGIN, the rest savepoints
    sqlite3 *engine = nullptr;  // the driver's own handle
    // Every engine statement prepared here: each is finalized before the driver closes.
    std::vector<std::weak_ptr<EngineStatement::Engine>> statements;
    // The savepoint of each nesting level (from 1), prepared at its first use:
    // a posting run opens and ends one per punch.
    struct Savepoint {
        EngineStatement begin, release, rollbackTo;
    };
    std::vector<Savepoint> savepoints;

    // The engine holds no transaction, whatever scopes are open here: it ended one itself.
    bool engineIdle() const { return engine && sqlite3_get_autocommit(engine); }

    // Savepoints are built lazily up to the level asked for, and level must be at least 1; the
    // first nested scope prepares tev_sp1 and uses index 0.
    Savepoint &savepoint(const Database &db, int level)
    {
        while (int(savepoints.size()) < level) {
            const QString point = QStringLiteral("tev_sp%1").arg(savepoints.size() + 1);
            savepoints.push_back({db.prepareForEngine(QStringLiteral("SAVEPOINT ") + point),
                                  db.prepareForEngine(QStringLiteral("RELEASE ") + point),
                                  db.prepareForEngine(QStringLiteral("ROLLBACK TO ") + point)});
        }
        return savepoints[level - 1];
    }

    ~Connection()
    {
        // Clearing the savepoints drops their Engines, which finalizes them; the loop then
        // finalizes every other statement still alive, because SQLite will not close a handle that
        // has unfinalized statements.
        savepoints.clear();
        for (const auto &statement : statements) {
            if (const auto engineStatement = statement.lock())
                engineStatement->finalize();
        }
        {
            // The copy lives in its own scope so that no QSqlDatabase refers to the name when
            // removeDatabase runs.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

const QSqlRecord *Snapshot::findFirst(const std::function<bool(const QSqlRecord &)> &test) const
{
    // The pointer refers into m_rows, so it stays valid only as long as this snapshot lives.
    for (const QSqlRecord &row : m_rows) {
        if (test(row))
            return &row;
    }
    return nullptr;
}

Database::Database() = default;
Database::~Database() = default;
Database::Database(Database &&other) noexcept = default;
Database &Database::operator=(Database &&other) noexcept = default;

Database Database::open(const QString &path, bool readOnly, Check check)
{
    const QFileInfo file(path);
    // This check is made here because the driver reports a missing file no differently from other
    // open failures.
    if (path.isEmpty() || !file.exists())
        throw Error(ErrorNo::DatabaseMissing, QStringLiteral("Could not find file '%1'.").arg(path));

    Database result;
    result.m_path = path;
    result.m_connection = std::make_unique<Connection>();
    // If anything below throws, result's Connection closes and unregisters this name as it
    // unwinds.
    result.m_connection->name = nextConnectionName();

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), result.m_connection->name);
    // A URI with mode=rw (or ro) makes SQLite refuse to create a missing file.
    QString uri = QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded);
    uri += readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw");
    db.setDatabaseName(uri);
    // Tests run the fast clock; the wait for a lock shortens with their pauses.
    const int busyMs = qMax(1, kBusyTimeoutMs / Clock::fastClockDivisor());
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
    if (!db.open())
        throw openError(db.lastError(), path);
    const QVariant engine = db.driver()->handle();
    // When the driver does not expose a sqlite3* handle, engine stays null and only
    // prepareForEngine fails later; plain queries still work.
    if (engine.isValid() && qstrcmp(engine.typeName(), "sqlite3*") == 0)
        result.m_connection->engine = *static_cast<sqlite3 *const *>(engine.constData());

    QSqlQuery q(db);
    // Even the cheaper query has to read the header and schema, so a file that is not a database
    // fails here as well.
    const QString sql = check == Check::Full ? QStringLiteral("PRAGMA quick_check")
                                             : QStringLiteral("SELECT count(*) FROM sqlite_master");
    if (!q.exec(sql))
        throw openError(q.lastError(), path);
    // quick_check returns a single row reading ok on a healthy file; any other row, or none at
    // all, counts as damage.
    if (check == Check::Full && (!q.next() || q.value(0).toString() != QLatin1String("ok")))
        throw Error(ErrorNo::DatabaseCorrupt, QStringLiteral("The database '%1' is damaged.").arg(path));
    // Savepoint journals and sorts stay in memory: once a savepoint's journal has spilled to a file
    // it stays one for the whole transaction, and a posting run's savepoint per punch then writes
    // every page it changes through it.
    if (!q.exec(QStringLiteral("PRAGMA temp_store = MEMORY")))
        throw openError(q.lastError(), path);
    return result;
}

void Database::close()
{
    // After this, connection() throws, and any Transaction still open finds no connection and ends
    // without doing anything.
    m_connection.reset();
}

Database::Connection &Database::connection() const
{
    if (!m_connection)
        throw Error(ErrorNo::DatabaseEngine, QStringLiteral("The database is not open."));
    return *m_connection;
}

QSqlDatabase Database::handle() const
{
    return QSqlDatabase::database(connection().name, false);
}

QSqlQuery Database::query(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q(handle());
    // Forward-only, so the driver does not cache rows it has already read.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw databaseError(q.lastError());
    bindAll(q, values);
    if (!q.exec())
        throw databaseError(q.lastError());
    return q;
}

int Database::execute(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q = query(sql, values);
    return q.numRowsAffected();
}

Snapshot Database::snapshot(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q = query(sql, values);
    std::vector<QSqlRecord> rows;
    while (q.next())
        rows.push_back(q.record());
    // A step that fails partway through shows up only here, because next() simply returns false.
    if (q.lastError().isValid())
        throw databaseError(q.lastError());
    return Snapshot(std::move(rows));
}

namespace {

void runSavepoint(Database::EngineStatement &statement, const QString &context)
{
    try {
        statement.execute();
    } catch (const Error &e) {
        // The engine's number is kept and only the message is prefixed.
        throw Error(e.number(), context + QStringLiteral(": ") + e.description());
    }
}

} // namespace

Database::Transaction::Transaction(const Database &db) : m_db(&db)
{
    Connection &c = db.connection();
    // The level is the depth before this scope: 0 for the outermost, then 1, 2, and so on for each
    // savepoint.
    m_level = c.depth;
    if (m_level == 0) {
        QSqlDatabase handle = db.handle();
        if (!handle.transaction())
            throw databaseError(handle.lastError(), QStringLiteral("Cannot start a transaction"));
    } else {
        // A savepoint begun once the engine has ended the transaction around it would start one of its
        // own, and its commit would keep its work on disk while the run it belongs to is undone.
        if (c.engineIdle())
            throw Error(ErrorNo::DatabaseEngine,
                        QStringLiteral("Cannot start a transaction: the database rolled back the one around it."));
        runSavepoint(c.savepoint(db, m_level).begin, QStringLiteral("Cannot start a transaction"));
    }
    // The depth is raised only after the begin succeeds; a constructor that throws leaves the
    // depth unchanged, and no destructor runs for it.
    ++c.depth;
}

Database::Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        end(false);
    } catch (const Error &) {
        // A rollback that fails leaves nothing more to undo here.
    }
}

void Database::Transaction::end(bool keep)
{
    // Marked done first, so the destructor does not end the scope a second time after a commit has
    // thrown.
    m_done = true;
    if (!m_db->m_connection)
        return;
    Connection &c = *m_db->m_connection;
    // The depth drops even when the engine step below fails, so the scope is always closed on this
    // side.
    --c.depth;
    if (c.engineIdle()) {
        // Nothing is left to undo, nor to keep.
        if (keep)
            throw Error(ErrorNo::DatabaseEngine,
                        QStringLiteral("Cannot commit: the database rolled the transaction back."));
        return;
    }
    if (m_level == 0) {
        // Run here rather than through the driver's commit, whose error drops the engine's code.
        QSqlQuery end(m_db->handle());
        if (end.exec(keep ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")))
            return;
        const Error error = databaseError(end.lastError(),
                                          keep ? QStringLiteral("Cannot commit") : QStringLiteral("Cannot roll back"));
        // A commit another connection's read held off leaves the transaction and its locks in place.
        if (keep)
            QSqlQuery(m_db->handle()).exec(QStringLiteral("ROLLBACK"));
        throw error;
    }
    Connection::Savepoint &savepoint = c.savepoint(*m_db, m_level);
    // ROLLBACK TO undoes the work but leaves the savepoint on the stack; the RELEASE that follows
    // removes it, or with keep merges the work into the enclosing scope.
    if (!keep)
        runSavepoint(savepoint.rollbackTo, QStringLiteral("Cannot roll back"));
    runSavepoint(savepoint.release, keep ? QStringLiteral("Cannot commit") : QStringLiteral("Cannot roll back"));
}

bool Database::Transaction::lost() const
{
    const Connection *c = m_db->m_connection.get();
    return !m_done && c && c->engineIdle();
}

void Database::Transaction::restart()
{
    Connection &c = m_db->connection();
    // The depth must be 1, meaning no inner scope is still open, and the engine must have dropped
    // the transaction itself.
    if (m_done || m_level != 0 || c.depth != 1 || !lost())
        throw Error(ErrorNo::DatabaseEngine, QStringLiteral("Only a lost outermost transaction begins anew."));
    QSqlDatabase handle = m_db->handle();
    if (!handle.transaction())
        throw databaseError(handle.lastError(), QStringLiteral("Cannot start a transaction"));
}

void Database::Transaction::checkpoint()
{
    Connection &c = m_db->connection();
    if (m_done || m_level != 0 || c.depth != 1)
        throw Error(ErrorNo::DatabaseEngine, QStringLiteral("Only an outermost transaction commits part way."));
    // end(true) sets m_done and lowers the depth to 0; the two lines after the new begin restore
    // them. If the commit or the begin throws, the scope stays done.
    end(true);
    QSqlDatabase handle = m_db->handle();
    if (!handle.transaction())
        throw databaseError(handle.lastError(), QStringLiteral("Cannot start a transaction"));
    m_done = false;
    ++c.depth;
}

void Database::Transaction::commit()
{
    if (m_done)
        return;
    end(true);
}

void Database::Transaction::rollback()
{
    if (m_done)
        return;
    end(false);
}

bool Database::inTransaction() const
{
    // This counts the open scopes, not the engine's state, so it stays true after the engine has
    // rolled back a lost transaction.
    return m_connection && m_connection->depth > 0;
}

Database::Statement Database::prepare(const QString &sql) const
{
    Statement statement;
    // Shared, so copies of a Statement run the same prepared query.
    statement.m_query = std::make_shared<QSqlQuery>(handle());
    statement.m_query->setForwardOnly(true);
    if (!statement.m_query->prepare(sql))
        throw databaseError(statement.m_query->lastError());
    return statement;
}

QSqlQuery &Database::Statement::run(const QVariantList &values)
{
    if (!m_query)
        throw Error(ErrorNo::DatabaseEngine, QStringLiteral("The statement is not prepared."));
    // Releases the previous result set before new values are bound.
    m_query->finish();
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        // Treats a null QString the same way bindAll does, but binds by position rather than by
        // order of addition.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            m_query->bindValue(i, QStringLiteral(""));
        else
            m_query->bindValue(i, value);
    }
    if (!m_query->exec())
        throw databaseError(m_query->lastError());
    return *m_query;
}

int Database::Statement::execute(const QVariantList &values)
{
    return run(values).numRowsAffected();
}

Snapshot Database::Statement::snapshot(const QVariantList &values)
{
    QSqlQuery &q = run(values);
    std::vector<QSqlRecord> rows;
    while (q.next())
        rows.push_back(q.record());
    if (q.lastError().isValid())
        throw databaseError(q.lastError());
    // Finishing releases the query's hold on the tables once every row has been copied.
    q.finish();
    return Snapshot(std::move(rows));
}

Database::EngineStatement Database::prepareForEngine(const QString &sql) const
{
    Connection &c = connection();
    if (!c.engine)
        throw Error(ErrorNo::DatabaseEngine, QStringLiteral("The database driver gives no engine handle."));
    EngineStatement statement;
    statement.m_engine = std::make_shared<EngineStatement::Engine>();
    statement.m_engine->db = c.engine;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(c.engine, text.constData(), int(text.size()), &statement.m_engine->stmt, nullptr);
    if (rc != SQLITE_OK)
        throw engineError(c.engine, rc);
    // Expired entries are pruned on each prepare, so the list grows only with statements that are
    // still alive.
    std::erase_if(c.statements, [](const auto &s) { return s.expired(); });
    c.statements.push_back(statement.m_engine);
    return statement;
}

bool Database::EngineStatement::isValid() const
{
    // Turns false once the connection has closed and finalized the statement.
    return m_engine && m_engine->stmt;
}

Database::EngineStatement::Engine &Database::EngineStatement::engine() const
{
    if (!isValid())
        throw Error(ErrorNo::DatabaseEngine, QStringLiteral("The statement is not prepared."));
    return *m_engine;
}

sqlite3_stmt *Database::EngineStatement::rebinding()
{
    Engine &e = engine();
    // The engine refuses binds on a statement that has been stepped and not reset, so every bind
    // resets it first.
    e.restart();
    return e.stmt;
}

Database::EngineStatement &Database::EngineStatement::bound(int rc)
{
    // m_engine is valid here because rebinding() has already checked it.
    if (rc != SQLITE_OK)
        throw engineError(m_engine->db, rc);
    return *this;
}

Database::EngineStatement &Database::EngineStatement::bind(int index, QByteArrayView utf8)
{
    // A null pointer would bind Null: an empty view is the empty text.
    const char *bytes = utf8.isEmpty() ? "" : utf8.data();
    // Placeholders are numbered from 1 in the engine, hence index + 1; SQLITE_TRANSIENT makes the
    // engine copy the bytes, so the view need not outlive the call.
    return bound(sqlite3_bind_text(rebinding(), index + 1, bytes, int(utf8.size()), SQLITE_TRANSIENT));
}

Database::EngineStatement &Database::EngineStatement::bind(int index, qint64 value)
{
    return bound(sqlite3_bind_int64(rebinding(), index + 1, value));
}

Database::EngineStatement &Database::EngineStatement::bind(int index, double value)
{
    return bound(sqlite3_bind_double(rebinding(), index + 1, value));
}

Database::EngineStatement &Database::EngineStatement::bindNull(int index)
{
    return bound(sqlite3_bind_null(rebinding(), index + 1));
}

Database::EngineStatement &Database::EngineStatement::bindValue(int index, const QVariant &value)
{
    switch (value.typeId()) {
    // A null QString converts to empty UTF-8 and so binds as the empty text; the temporary array
    // lives until the bind has copied it.
    case QMetaType::QString: return bind(index, QByteArrayView(value.toString().toUtf8()));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    // A Bool binds as the integer 0 or 1.
    case QMetaType::LongLong: return value.isNull() ? bindNull(index) : bind(index, value.toLongLong());
    case QMetaType::Double: return value.isNull() ? bindNull(index) : bind(index, value.toDouble());
    case QMetaType::QByteArray: {
        if (value.isNull())
            return bindNull(index);
        const QByteArray bytes = value.toByteArray();
        return bound(sqlite3_bind_blob(rebinding(), index + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
    }
    // Any other type is bound as its text form.
    default: return value.isNull() ? bindNull(index) : bind(index, QByteArrayView(value.toString().toUtf8()));
    }
}

bool Database::EngineStatement::next()
{
    Engine &e = engine();
    // Set before stepping, so a failed step is still reset by restart().
    e.started = true;
    const int rc = sqlite3_step(e.stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is read before the reset, and the reset leaves the statement ready to run again.
    const Error error = engineError(e.db, rc);
    e.restart();
    throw error;
}

int Database::EngineStatement::execute()
{
    engine().restart();
    // Stepping to the end discards any rows; the return value is the connection's change count
    // after this run.
    while (next()) {
    }
    return sqlite3_changes(m_engine->db);
}

void Database::EngineStatement::reset()
{
    engine().restart();
}

bool Database::EngineStatement::isNull(int column) const
{
    // These accessors read the current row and throw once the statement has been finalized.
    return sqlite3_column_type(engine().stmt, column) == SQLITE_NULL;
}

bool Database::EngineStatement::isText(int column) const
{
    return sqlite3_column_type(engine().stmt, column) == SQLITE_TEXT;
}

qint64 Database::EngineStatement::integer(int column) const
{
    return sqlite3_column_int64(engine().stmt, column);
}

double Database::EngineStatement::real(int column) const
{
    return sqlite3_column_double(engine().stmt, column);
}

QByteArrayView Database::EngineStatement::text(int column) const
{
    sqlite3_stmt *stmt = engine().stmt;
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    // A Null column gives a null pointer, which becomes an empty view.
    return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(stmt, column) : 0);
}

QVariant Database::EngineStatement::value(int column) const
{
    sqlite3_stmt *stmt = engine().stmt;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: return QVariant(QString::fromUtf8(text(column)));
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(stmt, column)));
    }
    // SQLITE_NULL gives an empty QVariant.
    default: return QVariant();
    }
}

} // namespace Platform
