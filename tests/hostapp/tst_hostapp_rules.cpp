// The host's pure rules: code-level structures, the statement scanner that
// keeps one statement per call, database addresses and the command line.
#include "core/CodeLevels.h"
#include "core/DatabaseUrl.h"
#include "core/HostOptions.h"
#include "core/SqlStatementText.h"

#include <QTest>

using namespace kalmora;

class TestHostRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codeLevelsParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<int>>("lengths");
        QTest::newRow("2223") << "2223" << true << QList<int> { 2, 4, 6, 9 };
        QTest::newRow("one level") << "4" << true << QList<int> { 4 };
        QTest::newRow("empty") << "" << false << QList<int> {};
        QTest::newRow("zero length level") << "202" << false << QList<int> {};
        QTest::newRow("letter") << "2a" << false << QList<int> {};
        QTest::newRow("full-width digit") << QStringLiteral("2２") << false << QList<int> {};
    }
    void codeLevelsParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QList<int>, lengths);
        QString error;
        const auto levels = CodeLevels::parse(text, &error);
        QCOMPARE(levels.has_value(), valid);
        if (valid) {
            QCOMPARE(levels->codeLengths(), lengths);
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY(error.contains(QStringLiteral("商圈分级")));
        }
    }

    void shapeOf_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("level 1") << "01" << 1 << ""
                                 << "";
        QTest::newRow("level 2") << "0102" << 2 << "01"
                                 << "";
        QTest::newRow("level 4, three digits") << "010203004" << 4 << "010203"
                                               << "";
        QTest::newRow("between levels") << "010" << 0 << ""
                                        << "2、4、6、9";
        QTest::newRow("longer than the structure") << "0102030040" << 0 << ""
                                                   << "[2]-[2]-[2]-[3]";
        QTest::newRow("one character") << "1" << 0 << ""
                                       << "长 1 位";
        QTest::newRow("empty") << "" << 0 << ""
                               << "不能为空";
        QTest::newRow("letters") << "01A1" << 0 << ""
                                 << "只能由数字";
        QTest::newRow("space inside") << "01 1" << 0 << ""
                                      << "只能由数字";
        QTest::newRow("bracket the edit lets through") << "01(1" << 0 << ""
                                                       << "只能由数字";
    }
    void shapeOf()
    {
        QFETCH(QString, code);
        QFETCH(int, level);
        QFETCH(QString, parent);
        QFETCH(QString, errorPart);
        const CodeLevels levels = *CodeLevels::parse(QStringLiteral("2223"));
        const CodeLevels::Shape s = levels.shapeOf(code);
        QCOMPARE(s.level, level);
        QCOMPARE(s.parentCode, parent);
        if (errorPart.isEmpty())
            QVERIFY(s.error.isEmpty());
        else
            QVERIFY2(s.error.contains(errorPart), qPrintable(s.error));
    }

    void statementText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("several");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("keyword");
        const QString del = QStringLiteral("delete from tbsqda");
        for (const bool pg : { false, true }) {
            const char *d = pg ? "pg" : "sqlite";
            QTest::addRow("%s: plain", d) << "select * from tbsqda" << pg << false << "select * from tbsqda"
                                          << "SELECT";
            QTest::addRow("%s: final semicolons and comment", d) << "  update t set a=1 ;; -- done\n"
                                                                 << pg << false << "update t set a=1"
                                                                 << "UPDATE";
            QTest::addRow("%s: leading empty statement", d) << "; select 1" << pg << false << "select 1"
                                                            << "SELECT";
            QTest::addRow("%s: second statement", d) << "select 1; " + del << pg << true << "select 1"
                                                     << "SELECT";
            QTest::addRow("%s: semicolon in a literal", d)
                << "update t set a='x;y' where b='it''s'" << pg << false << "update t set a='x;y' where b='it''s'"
                << "UPDATE";
            QTest::addRow("%s: semicolon in a quoted name", d)
                << "select \"a;b\" from t" << pg << false << "select \"a;b\" from t"
                << "SELECT";
            QTest::addRow("%s: leading comment", d) << "/* note; */ -- x;\nbegin" << pg << false << "begin"
                                                    << "BEGIN";
            QTest::addRow("%s: after a literal that ends in a backslash", d)
                << "select 'a\\'; " + del << pg << true << "select 'a\\'"
                << "SELECT";
        }
        // Where the engines read differently, so must the scanner.
        QTest::newRow("pg: E-string hides nothing")
            << "select E'\\''; " + del + " --'" << true << true << "select E'\\''"
            << "SELECT";
        QTest::newRow("pg: dollar quoted body") << "select $q$ ; $q$ ; " + del << true << true << "select $q$ ; $q$"
                                                << "SELECT";
        QTest::newRow("pg: nested comment") << "select 1 /* a /* b */ ; */ ; " + del << true << true << "select 1"
                                            << "SELECT";
        QTest::newRow("sqlite: comments do not nest")
            << "select 1 /* a /* b */ ; " + del + " */" << false << true << "select 1"
            << "SELECT";
        QTest::newRow("sqlite: bracketed name") << "select [a;b] from t" << false << false << "select [a;b] from t"
                                                << "SELECT";
        QTest::newRow("empty") << " ;; -- nothing\n"
                               << false << false << ""
                               << "";
    }
    void statementText()
    {
        QFETCH(QString, sql);
        QFETCH(bool, postgres);
        QFETCH(bool, several);
        QFETCH(QString, statement);
        QFETCH(QString, keyword);
        const SqlStatementText t(
            sql, postgres ? SqlStatementText::Dialect::PostgreSQL : SqlStatementText::Dialect::SQLite);
        QCOMPARE(t.hasSeveralStatements(), several);
        QCOMPARE(t.statement(), statement);
        QCOMPARE(t.firstKeyword(), keyword);
    }

    void statementKinds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("query");
        QTest::addColumn<bool>("transaction");
        QTest::newRow("select") << "Select 1" << true << false;
        QTest::newRow("with") << "with a as (select 1) select * from a" << true << false;
        QTest::newRow("update") << "update t set a = 1" << false << false;
        QTest::newRow("commit") << "COMMIT" << false << true;
        QTest::newRow("end") << "end transaction" << false << true;
        QTest::newRow("savepoint") << "savepoint a" << false << true;
        QTest::newRow("attach") << "attach database 'x' as y" << false << true;
        QTest::newRow("copy") << "copy tbsqda to program 'sh'" << false << false;
    }
    void statementKinds()
    {
        QFETCH(QString, sql);
        QFETCH(bool, query);
        QFETCH(bool, transaction);
        const SqlStatementText t(sql, SqlStatementText::Dialect::PostgreSQL);
        QCOMPARE(t.looksLikeQuery(), query);
        QCOMPARE(t.isTransactionControl(), transaction);
    }

    void databaseUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::newRow("full") << "postgresql://kal:p%40ss@db.example:5433/chain" << true << true << "db.example" << 5433
                              << "kal"
                              << "p@ss"
                              << "chain";
        QTest::newRow("short scheme, defaults")
            << "postgres://localhost/chain" << true << true << "localhost" << 0 << ""
            << ""
            << "chain";
        QTest::newRow("socket folder") << "postgresql:///chain?host=/run/postgresql" << true << true
                                       << "/run/postgresql" << 0 << ""
                                       << ""
                                       << "chain";
        QTest::newRow("no database") << "postgresql://localhost:5432" << false << true << "" << 0 << ""
                                     << ""
                                     << "";
        QTest::newRow("other scheme") << "mysql://localhost/x" << false << false << "" << 0 << ""
                                      << ""
                                      << "";
        QTest::newRow("sqlite prefix") << "sqlite:/tmp/a.db" << true << false << "" << 0 << ""
                                       << ""
                                       << "";
        QTest::newRow("sqlite triple slash") << "sqlite:///tmp/a.db" << true << false << "" << 0 << ""
                                             << ""
                                             << "";
        QTest::newRow("plain path") << "/tmp/a.db" << true << false << "" << 0 << ""
                                    << ""
                                    << "";
        QTest::newRow("blank") << "  " << false << false << "" << 0 << ""
                               << ""
                               << "";
    }
    void databaseUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QFETCH(bool, postgres);
        QString error;
        const auto d = DatabaseUrl::parse(url, &error);
        QCOMPARE(d.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(d->backend() == DatabaseUrl::Backend::PostgreSQL, postgres);
        if (!postgres) {
            QCOMPARE(d->filePath(), QStringLiteral("/tmp/a.db"));
            return;
        }
        QTEST(d->host(), "host");
        QTEST(d->port(), "port");
        QTEST(d->userName(), "user");
        QTEST(d->password(), "password");
        QTEST(d->databaseName(), "database");
        QVERIFY(!d->displayText().contains(d->password().isEmpty() ? QStringLiteral("\x01") : d->password()));
    }

    void hostOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("open");
        QTest::newRow("nothing") << QStringList {} << true << int(HostOptions::Screen::None);
        QTest::newRow("everything") << QStringList { "--database", "postgresql://h/db", "--department", "0102",
            "--operator", "0002", "--open", "Query", "--screenshot", "a.png", "--data-dir", "/tmp/x" }
                                    << true << int(HostOptions::Screen::Query);
        QTest::newRow("unknown screen") << QStringList { "--open", "report" } << false << 0;
        QTest::newRow("screenshot without a screen") << QStringList { "--screenshot", "a.png" } << false << 0;
        QTest::newRow("unknown option") << QStringList { "--colour" } << false << 0;
        QTest::newRow("stray argument") << QStringList { "extra" } << false << 0;
    }
    void hostOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, valid);
        QString error;
        const auto o = HostOptions::parse(QStringList { "kalmora-host" } + args, &error);
        QCOMPARE(o.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(int(o->open), "open");
    }

    void defaultDatabaseIsTheSqliteFileInTheDataFolder()
    {
        const auto o = HostOptions::parse({ "kalmora-host", "--data-dir", "/tmp/kal-data" }, nullptr);
        QVERIFY(o);
        QCOMPARE(o->databaseUrl(), QStringLiteral("sqlite:/tmp/kal-data/kalmora.sqlite"));
        const auto explicitDb = HostOptions::parse({ "kalmora-host", "--database", "postgresql://h/db" }, nullptr);
        QCOMPARE(explicitDb->databaseUrl(), QStringLiteral("postgresql://h/db"));
    }
};

QTEST_GUILESS_MAIN(TestHostRules)
#include "tst_hostapp_rules.moc"
