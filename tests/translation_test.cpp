/*
 * Checks that the address functions' messages go through Qt's translation lookup, and that two
 * translation source files hold the same texts those functions can return. The fixture shares one
 * application object across its tests and installs the compiled test translation around each. The
 * comparison of the files runs outside the fixture, because AllMessageTexts needs the untranslated
 * texts to set against what SourceTexts reads.
 */
#include "address/addressruns.h"
#include "address/addressvalidation.h"
#include "address/messages.h"
#include "address/registerkinds.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTranslator>
#include <QtCore/QXmlStreamReader>

#include <memory>
#include <ostream>

// GoogleTest finds this through QString's own namespace, the global one, so it cannot move into
// the unnamed namespace below.
void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace AddressTools;

namespace {

const QString kTestQm = QStringLiteral(KZM_TEST_QM);

// Translations are looked up through the application object, so the suite
// owns one for as long as it runs.
class InstalledTranslation : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { app = new QCoreApplication(argc, argv); }

    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }

    void SetUp() override
    {
        // A failed assertion here keeps the test body from running against untranslated texts.
        ASSERT_TRUE(translator.load(kTestQm)) << kTestQm.toStdString();
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    }

    void TearDown() override { QCoreApplication::removeTranslator(&translator); }

    // QCoreApplication keeps references to argc and argv, so both must outlive it and are static.
    static int argc;
    static char *argv[];
    static QCoreApplication *app;
    QTranslator translator;
};

int InstalledTranslation::argc = 1;
char *InstalledTranslation::argv[] = {const_cast<char *>("translation_test"), nullptr};
QCoreApplication *InstalledTranslation::app = nullptr;

// The test translation replaces the English T/C/TV range message and the
// Chinese copy-limit question; every other text has no translation.
const char kGermanRange[] = "Adressformat:ddd, Bereich:0~255";
// The literal is split after each escape because a hex escape takes in every hex digit that
// follows: the c of "chste" and the b of "berschritten" would become part of it.
const char kGermanCopyLimit[] = "Kopieren hat die h\xc3\xb6" "chste Adresse \xc3\xbc" "berschritten. Weiter kopieren?";

TEST_F(InstalledTranslation, ValidationMessagesComeTranslated)
{
    int addrValue = 0;
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("TV"), QStringLiteral("256"), &addrValue, 1, English, WordAddress),
              QString::fromUtf8(kGermanRange));
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("T"), QStringLiteral("300"), &addrValue, 1, English, BitAddress),
              QString::fromUtf8(kGermanRange));
    // Untranslated texts pass unchanged, and other languages stay silent.
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("CV"), QStringLiteral("200"), &addrValue, 1, English, WordAddress),
              QStringLiteral("Address Format:ddd, range:0~199"));
    EXPECT_TRUE(
        CheckAddrCorrect(QStringLiteral("T"), QStringLiteral("300"), &addrValue, 1, 2, BitAddress).isEmpty());
}

TEST_F(InstalledTranslation, CopyQuestionComesTranslatedFromItsChineseSource)
{
    QList<QString> texts;
    QVector<int> values;
    // The same copy in both languages shows that the lookup goes by source text: translating the
    // Chinese question leaves the English one alone.
    EXPECT_EQ(AddrMutilCopy(QStringLiteral("D"), 7999, 1, 1, &texts, &values, Chinese),
              QString::fromUtf8(kGermanCopyLimit));
    EXPECT_EQ(AddrMutilCopy(QStringLiteral("D"), 7999, 1, 1, &texts, &values, English),
              QStringLiteral("Copy has exceeded the maximum limit of the address, and whether to continue copying?"));
}

// Every text the editor functions can return, gathered through them.
QSet<QString> AllMessageTexts()
{
    // A set, because kinds can share one message, as T and TV do.
    QSet<QString> texts;
    for (const int language : {Chinese, English}) {
        int addrValue = 0;
        for (int i = 0; i < RegisterKindCount(); ++i) {
            const RegisterKind &kind = RegisterKinds()[i];
            const int addrType = kind.isBit() ? BitAddress : WordAddress;
            // Each kind is asked with its own bit or word type, so the answer concerns the address
            // and not a wrong type.
            texts << CheckAddrCorrect(QLatin1String(kind.name), QStringLiteral("-1"), &addrValue, 1, language,
                                      addrType);
        }
        const QString word = QStringLiteral("D");
        texts << CheckAddrCorrect(word, QStringLiteral("1"), &addrValue, 1, language, BitAddress)
              << CheckAddrCorrect(word, QString(), &addrValue, 1, language, WordAddress)
              << CheckAddrCorrect(word, QStringLiteral("1 0"), &addrValue, 1, language, WordAddress)
              << CheckAddrCorrect(QStringLiteral("Z"), QStringLiteral("1"), &addrValue, 1, language, WordAddress);
        QList<QString> runTexts;
        QVector<int> runValues;
        texts << AddrMutilCopy(word, 7999, 1, 1, &runTexts, &runValues, language);
    }
    return texts;
}

// The source texts of a Linguist file and its (single) context's name; an
// unreadable or malformed file gives no texts.
QSet<QString> SourceTexts(const QString &tsPath, QString *context)
{
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> sources;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // readElementText moves on to the end tag, so the loop continues behind the element. With
        // several contexts the last name would win.
        if (xml.name() == QLatin1String("name"))
            *context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            sources << xml.readElementText();
    }
    // Texts gathered before an error are dropped, so a truncated file cannot pass as a shorter
    // list.
    return xml.hasError() ? QSet<QString>() : sources;
}

TEST(TranslationSources, HoldExactlyTheEditorMessages)
{
    const QSet<QString> expected = AllMessageTexts();
    // Without this count, an empty expected set would equal the empty set of an unreadable file. A
    // new or removed message changes the number as well as both files.
    ASSERT_EQ(expected.size(), 24);
    for (const char *path : {KZM_SHIPPED_TS, KZM_TEST_TS}) {
        QString context;
        // Equality works both ways: a message missing from the file fails, and so does a leftover
        // one.
        EXPECT_EQ(SourceTexts(QString::fromUtf8(path), &context), expected) << path;
        // Qt looks a text up by context and source together, so under another context name the
        // entries would not be found.
        EXPECT_EQ(context, QStringLiteral("QObject")) << path;
    }
}

} // namespace
