// The editor's address tools with any texts, numbers and languages: they
// answer consistently with one another and never build more than asked for.

#include "fuzzcheck.h"
#include "fuzzinput.h"

#include "address/addressconversion.h"
#include "address/addressruns.h"
#include "address/addressvalidation.h"
#include "address/messages.h"
#include "address/registerkinds.h"

namespace {

// A copy run makes one entry per copy, and each copy k takes one of three
// branches by its address start + k * step alone (kept, replaced by the
// highest address, or raised to the lowest int). Since start and step take
// any int, every address a long run reaches is reached by its first copies
// too, and a run crosses from one branch to the next within two copies; 64
// copies keep every branch and every crossing reachable at a small cost per
// input.
constexpr int kMostCopies = 64;
constexpr int kUnwritten = 0x13579BDF;

QString drawAddressText(FuzzedDataProvider &in)
{
    static const char *const kTexts[] = {
        "0", "377", "400", "8", "7999", "8000", "8255", "200", "255", "-1", "+1", "1 0", " 1", "1\t",
        "0x10", "010", "12a", "", "2147483647", "2147483648", "-2147483648", "99999999999",
    };
    if (in.ConsumeBool())
        return QString::fromLatin1(in.PickValueInArray(kTexts));
    const std::string text = in.ConsumeRandomLengthString(16);
    return QString::fromUtf8(text.data(), int(text.size()));
}

int drawLanguage(FuzzedDataProvider &in) { return in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 2) : in.ConsumeIntegral<int>(); }

bool hasText(int language) { return language == AddressTools::Chinese || language == AddressTools::English; }

void checkValidation(FuzzedDataProvider &in)
{
    const QString name = FuzzInput::RegisterName(in);
    const QString text = drawAddressText(in);
    const int count = FuzzInput::Number(in);
    const int addrType = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 1) : FuzzInput::Number(in);
    const int language = drawLanguage(in);

    int value = kUnwritten;
    const QString message = AddressTools::CheckAddrCorrect(name, text, &value, count, language, addrType);
    int english = kUnwritten;
    const QString englishMessage = AddressTools::CheckAddrCorrect(name, text, &english, count, AddressTools::English, addrType);

    Require(hasText(language) || message.isEmpty(), "no text in a language other than Chinese and English");
    Require(value == english, "the language does not change the converted number");
    Require(!hasText(language) || message.isEmpty() == englishMessage.isEmpty(), "the language does not change the verdict");
    if (value != kUnwritten)
        Require(value == AddressTools::AddrStringToInt(name, text), "the converted number is AddrStringToInt's");
    if (englishMessage.isEmpty()) {
        const RegisterKind *kind = FindRegisterKind(name);
        Require(kind && value >= 0 && qint64(value) + count <= kind->storedCount, "an accepted address lies in range");
    }
}

void checkCopies(FuzzedDataProvider &in)
{
    const QString name = FuzzInput::RegisterName(in);
    const int start = FuzzInput::Number(in);
    const int copies = FuzzInput::Number(in) % kMostCopies;
    const int step = FuzzInput::Number(in);
    const int language = drawLanguage(in);
    QList<QString> texts{QStringLiteral("stale")};
    QVector<int> values{-1, -2};

    const QString question = AddressTools::AddrMutilCopy(name, start, copies, step, &texts, &values, language);

    const RegisterKind *kind = FindRegisterKind(name);
    Require(texts.size() == values.size(), "one text per number");
    Require(texts.size() == (kind ? qMax(copies, 0) : 0), "one entry per copy of a known register");
    Require(hasText(language) || question.isEmpty(), "no question in a language other than Chinese and English");
    bool clamped = false;
    for (int i = 0; i < values.size(); ++i) {
        Require(values[i] <= kind->highestWritten(), "no number above the highest address");
        Require(texts[i] == QString::number(uint(values[i]), kind->radix), "each text writes its number");
        clamped = clamped || values[i] == kind->highestWritten();
    }
    Require(question.isEmpty() || clamped, "the question comes only with a replaced address");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    while (in.remaining_bytes() > 0) {
        if (in.ConsumeBool())
            checkValidation(in);
        else
            checkCopies(in);
    }
    return 0;
}
