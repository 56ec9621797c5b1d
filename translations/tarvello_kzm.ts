<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>QObject</name>
    <message>
        <source>地址格式:ooo, 范围:0~377</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Format:ooo, range:0~377</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址格式:dddd, 范围:0~7999</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Format:dddd, range:0~7999</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址格式:dddd, 范围:8000~8255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Format:dddd, range:8000~8255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址格式:ddd, 范围:0~999</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Format:ddd, range:0~999</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址格式:ddd, 范围:0~255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Format:ddd, range:0~255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址格式:ddd, 范围:0~199</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Format:ddd, range:0~199</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>地址格式:ddd, 范围:200~255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address Format:ddd, range:200~255</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>寄存器和地址类型不匹配!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The register and address type isn't match!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>寄存器地址不能为空!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The register address can not be null!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>寄存器地址不能包含空格!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The register address can not contain spaces!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无此寄存器!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Didn't have this register!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>复制已超出地址最大限制, 是否继续复制?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy has exceeded the maximum limit of the address, and whether to continue copying?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
