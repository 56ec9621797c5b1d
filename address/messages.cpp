#include "messages.h"

#include <QtCore/QObject>

namespace AddressTools {

namespace {

struct TextPair
{
    const char *chinese;    // UTF-8
    const char *english;
};

struct MessageRow
{
    Message message;
    TextPair texts;
};

struct RangeRow
{
    Area area;
    TextPair texts;
};

const MessageRow kMessages[] = {
    {Message::TypeMismatch,
     {u8"寄存器和地址类型不匹配!", "The register and address type isn't match!"}},
    {Message::EmptyAddress,
     {u8"寄存器地址不能为空!", "The register address can not be null!"}},
    {Message::AddressHasSpace,
     {u8"寄存器地址不能包含空格!", "The register address can not contain spaces!"}},
    {Message::NoSuchRegister,
     {u8"无此寄存器!", "Didn't have this register!"}},
    {Message::CopyLimitPassed,
     {u8"复制已超出地址最大限制, 是否继续复制?",
      "Copy has exceeded the maximum limit of the address, and whether to continue copying?"}},
};

const RangeRow kRangeMessages[] = {
    {Area::X,    {u8"地址格式:ooo, 范围:0~377", "Address Format:ooo, range:0~377"}},
    {Area::Y,    {u8"地址格式:ooo, 范围:0~377", "Address Format:ooo, range:0~377"}},
    {Area::M,    {u8"地址格式:dddd, 范围:0~7999", "Address Format:dddd, range:0~7999"}},
    {Area::D,    {u8"地址格式:dddd, 范围:0~7999", "Address Format:dddd, range:0~7999"}},
    {Area::SM,   {u8"地址格式:dddd, 范围:8000~8255", "Address Format:dddd, range:8000~8255"}},
    {Area::SD,   {u8"地址格式:dddd, 范围:8000~8255", "Address Format:dddd, range:8000~8255"}},
    {Area::S,    {u8"地址格式:ddd, 范围:0~999", "Address Format:ddd, range:0~999"}},
    {Area::T,    {u8"地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255"}},
    {Area::C,    {u8"地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255"}},
    {Area::TV,   {u8"地址格式:ddd, 范围:0~255", "Address Format:ddd, range:0~255"}},
    {Area::CV,   {u8"地址格式:ddd, 范围:0~199", "Address Format:ddd, range:0~199"}},
    {Area::CV32, {u8"地址格式:ddd, 范围:200~255", "Address Format:ddd, range:200~255"}},
};

// The source text goes through the global translation lookup so that the
// host's translators apply; with none installed it comes back unchanged.
// Qt 4's tr would decode that untranslated UTF-8 text with the codec for tr
// (Latin-1 unless the host sets one); trUtf8 makes the same lookup and
// decodes it as UTF-8.
QString LookedUp(const char *sourceText)
{
#if QT_VERSION >= 0x050000
    return QObject::staticMetaObject.tr(sourceText, nullptr);
#else
    return QObject::staticMetaObject.trUtf8(sourceText, nullptr);
#endif
}

QString Translated(const TextPair &texts, int language)
{
    switch (language) {
    case Chinese:
        return LookedUp(texts.chinese);
    case English:
        return LookedUp(texts.english);
    default:
        return QString();
    }
}

} // namespace

QString MessageText(Message message, int language)
{
    for (const MessageRow &row : kMessages) {
        if (row.message == message)
            return Translated(row.texts, language);
    }
    return QString();
}

QString RangeMessageText(const RegisterKind &kind, int language)
{
    for (const RangeRow &row : kRangeMessages) {
        if (row.area == kind.area)
            return Translated(row.texts, language);
    }
    return QString();
}

} // namespace AddressTools
