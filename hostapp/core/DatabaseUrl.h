// Where the host's database is: an SQLite file or a PostgreSQL server.
//
// Accepted forms:
//   postgresql://user:password@host:port/dbname   (also postgres://; every part
//       but the database name optional; ?host=/socket/dir for a local socket)
//   sqlite:/path/to/file.db, sqlite:///path/to/file.db, or a plain file path
#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace kalmora {

class DatabaseUrl
{
public:
    enum class Backend { SQLite, PostgreSQL };

    static std::optional<DatabaseUrl> parse(const QString &url, QString *error);

    Backend backend() const { return m_backend; }
    QString filePath() const { return m_filePath; } // SQLite
    QString host() const { return m_host; }
    int port() const { return m_port; } // 0: the driver's default
    QString userName() const { return m_user; }
    QString password() const { return m_password; }
    QString databaseName() const { return m_database; }

    // For messages and the status bar: never shows the password.
    QString displayText() const;

    // A new connection under `connectionName`, opened; on failure the
    // connection is removed again and `error` says why. An SQLite file that is
    // read-only (see sqliteReadOnlyReason) is opened for reading only.
    QSqlDatabase open(const QString &connectionName, QString *error) const;
    // Why the SQLite file cannot be written, in Chinese, or empty when it can
    // (or does not exist yet). A file without any write bit counts as read-only
    // for every user, root too: its owner made it so.
    QString sqliteReadOnlyReason() const;
    // The same server, another database (PostgreSQL's maintenance database).
    DatabaseUrl withDatabase(const QString &name) const;

private:
    Backend m_backend = Backend::SQLite;
    QString m_filePath;
    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_database;
};

} // namespace kalmora
