#!/usr/bin/env python3
"""Writes wizard/mainwindow.ui.in, the Designer form of the wizard's main window.

The form is a few hundred absolutely placed widgets with long style sheets; keeping them as tables
here (and the style sheets as Python literals with the same escapes as C++) is less error-prone than
editing the XML by hand. Run it after changing a table and commit its output with it:

    python3 tools/make-form/make_form.py

With a file name it writes the form there instead; the tests compare that with the committed form.

CMake configures the output with configure_file(@ONLY): the three link hosts are the only @VAR@
placeholders in it, and the script refuses to write any other text that looks like one.
"""

import pathlib
import re
import sys
from xml.sax.saxutils import escape

OUTPUT = pathlib.Path(__file__).resolve().parents[2] / "wizard" / "mainwindow.ui.in"
HOST_PLACEHOLDERS = {"@ZAVIX_SHOP_WEB_HOST@", "@ZAVIX_PARTNER_HOST@", "@ZAVIX_PARTNER_SOFT_HOST@"}

# Style sheets shared by several widgets.
PANEL = "background: rgb(224, 229, 235);\nfont-size:16px;\nfont-family: \"Segoe UI\";\ncolor: #333333;"
TITLE = "color: rgb(51, 51, 51);\nfont-family: Segoe UI;\nbackground-color: none;\nfont-size:28px; \nfont-face: Segoe UI;"
NOTE = "color: #333333;\nfont-family: Segoe UI;\nfont-size: 10,5px;\nbackground-color: none;"
BODY_TEXT = "color: #333333;\nfont-family: Segoe UI;\nfont-size: 16px;\nbackground-color: none;"
BUTTON_PANEL = (
    "QWidget {\nbackground: rgb(224, 229, 235);\nfont-size:16px;\nfont-family: \"Segoe UI\";\ncolor: #333333;\n}"
    "\n\nQPushButton\n{\n\tcolor: black;\n\tfont-size: 10px;\n    background-color: #fbfbfb;\n"
    "border: 1px solid #cbcbcb;\n\tfont-family: Segoe UI;\n}\n\nQPushButton:hover\n{\n"
    "    background-color: #dee6f0;\n}\n\nQPushButton:pressed\n{\n    background-color: #dee6f0;\n}"
)
INPUT = "border: 2px solid #cbcbcb;\nbackground-color: rgb(255, 255, 255);"
CARD_INPUT = "border: 1px solid #ccd1db;\nbackground-color: rgb(255, 255, 255);\nfont-size: 10px;"
ERROR_TEXT = "color: #c37873;\nfont-size: 10px;"
CARD_COMBO = (
    "QComboBox\n{\n\tborder: 1px solid #ccd1db;\n\tbackground-color: rgb(255, 255, 255);\n\tfont-size: 10px;\n}"
    "\n\nQComboBox::drop-down {\n\t border: 0px;\n    background-color: rgb(255, 255, 255);\n}\n\n"
    "QComboBox::down-arrow {\n    image: url(:/zavix/dist/arrow_down.png);\n}\n\n\n"
)
# The year box was styled separately and lost the stray blank before its drop-down border.
CARD_COMBO_YEAR = CARD_COMBO.replace("\t border: 0px;", "\tborder: 0px;")
SHADOW = "background: #e1e1e1;"
PARTNER_CHECK = "font-size: 12px;\nfont-color: #333333;"


def picture(path):
    return "border-image: url(" + path + ") 0 0 0 0 stretch stretch;\nbackground-color: none;"


def icon_picture(path):
    return "border-image: url(" + path + ") ;\nbackground-color: none;"


def big_button(name, colour, hover):
    return (
        "QPushButton#" + name + "\n{\n\tcolor: #ffffff;\n\tfont-size: 14px;\n    background-color: " + colour
        + ";\n    background-repeat: none;    \n    border: none;\n\tfont-family: Segoe UI;\n}\n\n"
        "QPushButton#" + name + ":hover\n{\n    background-color: " + hover + ";\n}\n\n"
        "QPushButton#" + name + ":pressed\n{\n    background-color: " + hover + ";\n}"
    )


def chrome_button(name, normal, hover, blank_line):
    return (
        "QPushButton#" + name + "\n{\n\tborder: none;\n    border-image: url(:/zavix/dist/" + normal
        + ") 0 0 0 0 stretch stretch;\n" + ("\n" if blank_line else "") + "}\n\n"
        "QPushButton#" + name + ":hover\n{\n    border-image: url(:/zavix/dist/" + hover
        + ") 0 0 0 0 stretch stretch;\n}\n\n"
        "QPushButton#" + name + ":pressed\n{\n    border-image: url(:/zavix/dist/" + hover
        + ") 0 0 0 0 stretch stretch;\n}"
    )


def link_text(before, address, after):
    return before + address + after


# Property values. Each returns the XML inside <property>.
def text(value):
    return ("string", value, True)


def notr(value):
    return ("string", value, False)


def enum(value):
    return ("enum", value)


def flags(value):
    return ("set", value)


def boolean(value):
    return ("bool", "true" if value else "false")


def number(value):
    return ("number", str(value))


def cursor(shape):
    return ("cursorShape", shape)


SEGOE_FONT = ("font",)
WINDOW_PALETTE = ("palette",)

# Role, Active and Inactive colour, Disabled colour.
PALETTE = [
    ("WindowText", "#000000", "#7e7e7e"),
    ("Button", "#fdfdfd", "#fdfdfd"),
    ("Light", "#ffffff", "#ffffff"),
    ("Midlight", "#fefefe", "#fefefe"),
    ("Dark", "#7e7e7e", "#7e7e7e"),
    ("Mid", "#a9a9a9", "#a9a9a9"),
    ("Text", "#000000", "#7e7e7e"),
    ("BrightText", "#ffffff", "#ffffff"),
    ("ButtonText", "#000000", "#7e7e7e"),
    ("Base", "#ffffff", "#fdfdfd"),
    ("Window", "#fdfdfd", "#fdfdfd"),
    ("Shadow", "#000000", "#000000"),
    ("AlternateBase", "#fefefe", "#fdfdfd"),
    ("ToolTipBase", "#ffffdc", "#ffffdc"),
    ("ToolTipText", "#000000", "#000000"),
]


class W:
    """One widget: class, object name, geometry, ordered properties, children and stacking."""

    def __init__(self, cls, name, x, y, width, height, style=None, props=(), children=(), zorder=(), items=()):
        self.cls = cls
        self.name = name
        self.geometry = (x, y, width, height)
        self.style = style
        self.props = list(props)
        self.children = list(children)
        self.zorder = list(zorder)
        self.items = list(items)


def label(name, x, y, width, height, style=None, *props):
    return W("QLabel", name, x, y, width, height, style, props)


def picture_label(name, x, y, width, height, style):
    return W("QLabel", name, x, y, width, height, style, [("text", text(""))])


def button(name, x, y, width, height, style=None, *props):
    return W("QPushButton", name, x, y, width, height, style, props)


def line_edit(name, x, y, width, height, style, *props):
    return W("QLineEdit", name, x, y, width, height, style, props)


def panel(name, x, y, width, height, style, children=(), zorder=()):
    return W("QWidget", name, x, y, width, height, style, (), children, zorder)


RICH = ("textFormat", enum("Qt::RichText"))
WRAP = ("wordWrap", boolean(True))
LINKS = ("openExternalLinks", boolean(True))
HAND = ("cursor", cursor("PointingHandCursor"))

ABOUT = "color: #333333;\nfont-family: Segoe UI;\nfont-size: 16px;\nbackground-color: none;\nqproperty-alignment: AlignTop;"

move_strip = W(
    "Move", "moveWidget", 0, 0, 801, 61, "background: none;", [("cursor", cursor("ArrowCursor"))],
    [
        label("zavixLogoLabel", 102, 15, 291, 25,
              "font-size: 18px;\ncolor: #788085;\nfont-family: Segoe UI;\nfont-weight: 500;\nbackground-color: none;",
              ("text", text("ORB77 KESTRIX")), RICH),
        button("closeButton", 748, 0, 42, 35, chrome_button("closeButton", "close_w.bmp", "close.bmp", True),
               ("text", text("")), ("iconSize", ("size", (42, 35))), ("flat", boolean(False))),
        button("hideButton", 706, 0, 42, 35, chrome_button("hideButton", "go_down.bmp", "go_down_h.bmp", False),
               ("flat", boolean(False))),
        picture_label("zavixLogoLabelImage", 26, 15, 66, 25, picture(":/zavix/dist/zavix.png")),
    ],
    ["zavixLogoLabelImage", "zavixLogoLabel", "closeButton", "hideButton"],
)

contact_panel = panel("firstStepWidget", 0, 180, 800, 195, PANEL, [
    line_edit("firstNameEdit", 30, 50, 338, 29, INPUT, ("placeholderText", text("Имя"))),
    line_edit("phoneEdit", 30, 100, 338, 29, INPUT + "\n", ("inputMask", text("+7 (999) 999-99-99")),
              ("placeholderText", text("Телефон"))),
    line_edit("lastNameEdit", 390, 50, 338, 29, INPUT, ("placeholderText", text("Фамилия"))),
    line_edit("emailEdit", 390, 100, 338, 29, INPUT, ("inputMask", text("")), ("placeholderText", text("E-mail"))),
    label("fnErrorlabel", 30, 80, 321, 12, ERROR_TEXT, ("text", text("Введите корректное имя"))),
    label("lnErrorLabel", 390, 80, 321, 12, ERROR_TEXT, ("text", text("Введите корректную фамилию"))),
    label("emailErrorLabel", 390, 130, 321, 12, ERROR_TEXT,
          ("text", text("Введите корректный адрес электронной почты"))),
    label("phoneErrorLabel", 30, 130, 321, 12, ERROR_TEXT, ("text", text("Введите корректный телефон"))),
    label("label_9", 30, 150, 701, 41,
          "color: #333333;\nfont-family: Segoe UI;\nfont-size: 9px;\nbackground-color: none;\nqproperty-alignment: AlignTop;",
          ("text", text("<html><head/><body><p>* Устанавливая антивирусную защиту я выражаю согласие на сохранение, "
                        "передачу и обработку моих персональных данных в целях исполнения лицензионного договора, "
                        "включая получение информации о продукте, технической поддержке при его использовании, "
                        "дополнительных бонусах. Обработка персональных данных осуществляется в соответствии с "
                        "требованиями законодательства России.</p></body></html>")), RICH, WRAP),
    label("label_10", 30, 15, 741, 21, None,
          ("text", text("<html><head/><body><b>Заполните поля ниже для отправки электронной лицензии после "
                        "оплаты</b></body></html>")), RICH),
])


def combo(name, x, y, style, values):
    return W("QComboBox", name, x, y, 41, 19, style, [("currentIndex", number(-1))], items=values)


card_panel = panel(
    "cardWidget", 0, 180, 800, 195, PANEL,
    [
        picture_label("cardLabel", 30, 10, 389, 169, picture(":/zavix/dist/card.png")),
        line_edit("cardNumber", 43, 55, 224, 19, CARD_INPUT, ("inputMask", notr("9999999999999999")),
                  ("placeholderText", text(""))),
        line_edit("cardHolder", 43, 135, 224, 19, CARD_INPUT, ("placeholderText", text(""))),
        line_edit("cardCVC", 303, 105, 68, 19, CARD_INPUT, ("inputMask", text("999")),
                  ("echoMode", enum("QLineEdit::Normal")), ("placeholderText", text(""))),
        combo("cardMonthComboBox", 43, 96, CARD_COMBO, ["%02d" % month for month in range(1, 13)]),
        combo("cardYearComboBox", 89, 96, CARD_COMBO_YEAR, [str(year) for year in range(16, 26)]),
        label("smallLabel_2", 430, 40, 351, 31, NOTE,
              ("text", text("<html><head/><body><p><span style=\" font-size:8pt;\">Не волнуйтесь! Ваша платежная "
                            "информация надежно<br/>защищена международными стандартами безопасности.</span></p>"
                            "</body></html>"))),
        picture_label("vbvLabel", 430, 90, 90, 50, icon_picture(":/zavix/dist/ver_visa_x2.png")),
        picture_label("mcsLabel", 530, 90, 90, 50, icon_picture(":/zavix/dist/m_card_x2.png")),
        picture_label("dssLabel", 630, 90, 90, 50, icon_picture(":/zavix/dist/psi_x2.png")),
    ],
    ["smallLabel_2", "cardLabel", "cardHolder", "cardCVC", "cardMonthComboBox", "cardYearComboBox", "vbvLabel",
     "mcsLabel", "dssLabel", "cardNumber"],
)

banner_panel = panel("bannerWidget", 0, -6, 800, 461, PANEL, [
    picture_label("banner", 0, 5, 800, 454, picture(":/zavix/dist/banner_zav.png")),
])

pay_method_panel = panel("payMethodWidget", 0, 180, 800, 195, BUTTON_PANEL, [
    button("pmCardPB", 30, 20, 100, 70,
           "QPushButton {border: 1px solid #ccd1db; background-color: #dde5ef;font-size: 10px;}",
           ("text", text("Банковские\nкарты\n\n")), ("checked", boolean(False))),
    button("pmQiwiPB", 30, 100, 100, 70, "", ("text", text("QIWI\n\n\n"))),
    button("pmPayPalPB", 140, 20, 100, 70, "", ("text", text("PayPal\n\n\n"))),
    button("pmSmsPB", 140, 100, 100, 70, "", ("text", text("Оплата по sms\n\n\n"))),
    button("pmSberPB", 250, 20, 100, 70, "", ("text", text("Сбербанк\n\n\n"))),
    button("pmYadPB", 250, 100, 100, 70, "", ("text", text("Яндекс.Деньги\n\n\n"))),
    label("psName", 380, 20, 331, 31, "font-weight: 800;\nqproperty-alignment: AlignTop;",
          ("text", text("Банковские карты"))),
    label("psText", 380, 50, 381, 121, "qproperty-alignment: AlignTop;\nfont-size:8pt;",
          ("text", text("Для оплаты заказа заполните данные банковской карты.\n\nК оплате принимаются банковские "
                        "карты Visa, MasterCard и Maestro.")),
          ("textFormat", enum("Qt::PlainText")), WRAP),
    picture_label("bkLabel", 36, 42, 90, 50, icon_picture(":/zavix/dist/card_x2.png")),
    picture_label("ppLabel", 145, 40, 90, 50, icon_picture(":/zavix/dist/pp_x2.png")),
    picture_label("sberLabel", 256, 40, 90, 50, icon_picture(":/zavix/dist/sber_x2.png")),
    picture_label("qiwiLabel", 36, 120, 90, 50, icon_picture(":/zavix/dist/qiwi_x2.png")),
    picture_label("smsLabel", 145, 120, 90, 50, icon_picture(":/zavix/dist/sms_x2.png")),
    picture_label("yanLabel", 256, 120, 90, 50, icon_picture(":/zavix/dist/yan_x2.png")),
])

OFFER_LINK = link_text(
    "<html><head/><body><p><span style=\" color:#000000;\">Нажимая «Оплатить заказ», Вы соглашаетесь с </span>"
    "<a href=\"",
    "https://@ZAVIX_SHOP_WEB_HOST@/payment_and_delivery/offer_and_acceptance/",
    "\"><span style=\" text-decoration: underline; color:#000000;\">условиями Договора-оферты</span></a></p>"
    "</body></html>",
)

sms_panel = panel("payMethodSms", 0, 180, 800, 195, BUTTON_PANEL, [
    line_edit("phoneEditSms", 30, 60, 338, 29, INPUT, ("inputMask", text("+7 (999) 999-99-99")),
              ("placeholderText", text(""))),
    label("label", 30, 30, 341, 16, None, ("text", text("Введите Ваш номер телефона:"))),
    label("label_2", 30, 110, 341, 16, None, ("text", text("и нажмите «Оплатить заказ»"))),
    label("label_3", 30, 170, 631, 16, "font-size: 10px;", ("text", text(OFFER_LINK)), RICH, LINKS),
    picture_label("label_4", 620, 100, 114, 65, icon_picture(":/zavix/dist/mgf.png")),
    picture_label("label_5", 620, 20, 114, 72, icon_picture(":/zavix/dist/tele.png")),
    picture_label("label_6", 490, 20, 98, 80, icon_picture(":/zavix/dist/bee.png")),
    picture_label("label_7", 490, 110, 114, 59, icon_picture(":/zavix/dist/mts.png")),
    label("phonePayErrorLabel", 30, 90, 321, 12, ERROR_TEXT, ("text", text("Введите корректный телефон"))),
])

progress_panel = panel("progressWidget", 0, 180, 800, 281, PANEL, [
    W("QProgressBar", "progressBar_2", 30, 130, 741, 23,
      "QProgressBar {\n    border: none;\n    background-color: #cccccc;\n}\n\nQProgressBar::chunk {\n"
      "    background-color: #339dd3;\n    border: none;\n}",
      [("value", number(0)), ("textVisible", boolean(False)), ("format", text("%p%"))]),
    label("label_8", 30, 100, 81, 21, "font-weight: 600;", ("text", text("Загрузка..."))),
    label("progressLabel", 690, 100, 81, 21, "font-weight: 600;", ("text", text("0 %")),
          ("alignment", flags("Qt::AlignRight|Qt::AlignVCenter"))),
])

LICENCE_LINK = link_text(
    "<html><head/><body><p><span style=\" color:#000000;\">Устанавливая рекомендуемое ZAVIX программное "
    "обеспечение, вы соглашаетесь с </span><a href=\"",
    "https://@ZAVIX_PARTNER_HOST@/legal/desktop_software_agreement/",
    "\"><span style=\" text-decoration: underline; color:#000000;\">лицензионным соглашением </span></a>"
    "<span style=\" color:#000000;\">настольного ПО Яндекса</span></p></body></html>",
)
DETAILS_LINK = link_text(
    "<html><head/><body><p><a href=\"",
    "https://@ZAVIX_PARTNER_SOFT_HOST@/distribution/",
    "\"><span style=\" text-decoration: underline; color:#0000ff;\">Узнать подробности</span></a></p></body></html>",
)


def partner_check(name, x, y, width, height, value):
    return W("QCheckBox", name, x, y, width, height, PARTNER_CHECK,
             [("text", text(value)), ("checked", boolean(True))])


partner_panel = panel("yandexWidget", 0, 180, 800, 195, BUTTON_PANEL, [
    label("label_11", 30, 170, 681, 16, "font-size: 10px;", ("text", text(LICENCE_LINK)), RICH, LINKS),
    picture_label("label_13", 20, 0, 178, 172, icon_picture(":/zavix/dist/ryan_x2.png")),
    partner_check("yakey1", 230, 20, 271, 20, "Загрузить и установить Яндекс.Браузер"),
    partner_check("yakey2", 230, 40, 361, 41,
                  "Загрузить и установить настройки быстрого доступа к поиску\nи сервисам Яндекса"),
    partner_check("yakey3", 230, 80, 411, 20, "Загрузить и установить расширения Яндекса для браузеров"),
    partner_check("yakey4", 230, 110, 411, 20, "Загрузить и установить Менеджер браузеров"),
    label("aboutLabel_2", 230, 140, 171, 21,
          "color: #333333;\nfont-family: Segoe UI;\nfont-size: 14px;\nbackground-color: none;\n"
          "qproperty-alignment: AlignTop;",
          ("text", text(DETAILS_LINK)), LINKS),
])

complete_panel = panel("completeOrderWidget", 0, 180, 800, 195, BUTTON_PANEL, [
    label("orderCompLabel", 40, 70, 711, 111, "qproperty-alignment: AlignTop;\nfont-size: 12px;",
          ("text", text("TextLabel")), WRAP),
    picture_label("psLabel", 12, 10, 90, 50, icon_picture(":/zavix/dist/qiwi_x2.png")),
    label("psNameLabel", 90, 10, 151, 50, "font-weight: 600;", ("text", text("Яндекс.Деньги"))),
])

main_screen = panel(
    "secondStepWidget", 0, 60, 801, 461, "",
    [
        label("titleLabel", 30, 10, 561, 81, TITLE, ("font", SEGOE_FONT), ("text", text("Здравствуйте!")),
              ("alignment", flags("Qt::AlignLeft|Qt::AlignVCenter")), WRAP),
        label("aboutLabel", 30, 90, 621, 271, ABOUT + "\nbackground: none;",
              ("text", text("<html><head/><body><p>Вас приветствует мастер установки ZAVIX ORB77 Kestrix.<br/>Я помогу "
                            "установить антивирусную защиту на ваш компьютер.</p></body></html>"))),
        label("smallLabel", 30, 150, 521, 21, NOTE,
              ("text", text("<html><head/><body><p>Пожалуйста, правильно заполните все поля, чтобы продолжить "
                            "установку. *</p></body></html>"))),
        contact_panel,
        picture_label("zavixBGLabelImage", 580, 10, 206, 179, picture(":/zavix/dist/andr1_2.png")),
        button("nextPushButton", 30, 400, 191, 28, big_button("nextPushButton", "#68b7df", "#7dc6eb"), HAND,
               ("text", text("Продолжить"))),
        panel("goButtonBg", 32, 402, 191, 28, "background: #a6d2e7;"),
        card_panel,
        panel("offButtonBg_2", 242, 402, 221, 28, SHADOW),
        button("noGoPV", 240, 400, 221, 28, big_button("noGoPV", "#c4c4c4", "#999999"), HAND,
               ("text", text("Установить пробную версию"))),
        banner_panel,
        pay_method_panel,
        sms_panel,
        progress_panel,
        partner_panel,
        complete_panel,
        panel("smallFirstStepWidget", 0, 0, 800, 381, ""),
    ],
    ["bannerWidget", "smallLabel", "cardWidget", "completeOrderWidget", "payMethodWidget", "yandexWidget",
     "zavixBGLabelImage", "progressWidget", "payMethodSms", "goButtonBg", "firstStepWidget", "smallFirstStepWidget",
     "titleLabel", "aboutLabel", "nextPushButton", "offButtonBg_2", "noGoPV"],
)

waiting_screen = panel("testWidget", 0, 62, 800, 461, None, [
    label("processLabel", 370, 150, 64, 64, "background: none;", ("text", text(""))),
    label("processMessageLabel", 230, 230, 361, 41, BODY_TEXT,
          ("text", text("<html><head/><body><p>Подождите, пока идёт подготовка к установке.</p></body></html>"))),
])

divider = W("QFrame", "line", 0, 58, 800, 2, "color: #e1e1e1;",
            [("frameShape", enum("QFrame::HLine")), ("frameShadow", enum("QFrame::Plain"))])

error_screen = panel(
    "errorStepWidget", 0, 60, 801, 461, None,
    [
        label("titleLabel_5", 30, 30, 561, 41, TITLE, ("font", SEGOE_FONT), ("text", text("3464565464")), WRAP),
        label("aboutLabel_5", 30, 90, 621, 45, ABOUT, ("text", text("Здравствуйте!")), WRAP),
        panel(
            "firstStepWidget_5", 0, 180, 800, 195, PANEL,
            [
                label("errorDescriptionLabel", 30, 50, 751, 131, BODY_TEXT,
                      ("text", text("<html><head/><body><p>Возмножные причины ошибок:</p><p>- Не удалось выполнить "
                                    "подключени к удалённому серверу.<br/>- Вы используете устаревшую операционную "
                                    "систему, такую как Windows XP или младше.</p><p>Пожалуйста, воспользуйтесь "
                                    "оффлайн инсталлятором.</p></body></html>"))),
                label("errorLabel", 30, 0, 771, 45, "color: #ffffff;\nfont-size: 22px;\nbackground-color: none;",
                      ("text", text("<html><head/><body><p><span style=\" font-weight:600;\">Во время установки "
                                    "произошла ошибка!</span></p></body></html>"))),
                panel("widget", 0, 0, 801, 45, "background-color: rgb(219, 128, 137);"),
            ],
            ["widget", "errorDescriptionLabel", "errorLabel"],
        ),
        picture_label("zavixBGLabelImage_5", 580, 10, 206, 179, picture(":/zavix/dist/andr1_2.png")),
        panel("offButtonBg", 30, 402, 281, 28, SHADOW),
        button("offPushButton", 28, 400, 281, 28, big_button("offPushButton", "#c4c4c4", "#999999"), HAND,
               ("text", text("Скачать оффлайн инсталлятор"))),
    ],
    ["titleLabel_5", "aboutLabel_5", "zavixBGLabelImage_5", "firstStepWidget_5", "offButtonBg", "offPushButton"],
)

central = W(
    "QWidget", "centralWidget", 0, 0, 0, 0,
    "background-color: qlineargradient(spread:pad, \nx1:0, y1:0, x2:1, y2:0, \nstop:0 #f3f3f3, \nstop:1 #fdfdfd);",
    [],
    [
        move_strip,
        main_screen,
        waiting_screen,
        divider,
        error_screen,
        picture_label("zavixBGLabelImage_2", 460, 80, 349, 439, picture(":/zavix/dist/andr1_1.png")),
    ],
    ["errorStepWidget", "moveWidget", "line", "testWidget", "secondStepWidget", "zavixBGLabelImage_2"],
)


class Writer:
    def __init__(self):
        self.lines = []

    def emit(self, depth, line):
        self.lines.append(" " * depth + line)

    def value(self, depth, value):
        kind = value[0]
        if kind == "string":
            _, content, translatable = value
            attributes = "" if translatable else ' notr="true"'
            if content:
                self.emit(depth, "<string%s>%s</string>" % (attributes, escape(content)))
            else:
                self.emit(depth, "<string%s/>" % attributes)
        elif kind == "size":
            width, height = value[1]
            self.emit(depth, "<size><width>%d</width><height>%d</height></size>" % (width, height))
        elif kind == "font":
            self.emit(depth, "<font><family>Segoe UI</family></font>")
        elif kind == "palette":
            self.palette(depth)
        else:
            self.emit(depth, "<%s>%s</%s>" % (kind, value[1], kind))

    def palette(self, depth):
        self.emit(depth, "<palette>")
        for group, column in (("active", 1), ("inactive", 1), ("disabled", 2)):
            self.emit(depth + 1, "<%s>" % group)
            for row in PALETTE:
                colour = row[column]
                red, green, blue = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
                self.emit(depth + 2, '<colorrole role="%s">' % row[0])
                self.emit(depth + 3, '<brush brushstyle="SolidPattern">')
                self.emit(depth + 4, '<color alpha="255"><red>%d</red><green>%d</green><blue>%d</blue></color>'
                          % (red, green, blue))
                self.emit(depth + 3, "</brush>")
                self.emit(depth + 2, "</colorrole>")
            self.emit(depth + 1, "</%s>" % group)
        self.emit(depth, "</palette>")

    def prop(self, depth, name, value):
        self.emit(depth, '<property name="%s">' % name)
        self.value(depth + 1, value)
        self.emit(depth, "</property>")

    def geometry(self, depth, widget):
        self.emit(depth, '<property name="geometry">')
        self.emit(depth + 1, "<rect><x>%d</x><y>%d</y><width>%d</width><height>%d</height></rect>"
                  % widget.geometry)
        self.emit(depth, "</property>")

    def widget(self, depth, widget, with_geometry=True):
        self.emit(depth, '<widget class="%s" name="%s">' % (widget.cls, widget.name))
        if with_geometry:
            self.geometry(depth + 1, widget)
        # Designer's property order: the QWidget ones (font, cursor, style sheet) before the class's own.
        ordered = [p for p in widget.props if p[0] in ("font", "cursor")]
        for name, value in ordered:
            self.prop(depth + 1, name, value)
        if widget.style is not None:
            self.prop(depth + 1, "styleSheet", notr(widget.style))
        for name, value in widget.props:
            if (name, value) not in ordered:
                self.prop(depth + 1, name, value)
        for item in widget.items:
            self.emit(depth + 1, "<item>")
            self.prop(depth + 2, "text", text(item))
            self.emit(depth + 1, "</item>")
        for child in widget.children:
            self.widget(depth + 1, child)
        for name in widget.zorder:
            self.emit(depth + 1, "<zorder>%s</zorder>" % name)
        self.emit(depth, "</widget>")

    def form(self):
        self.emit(0, '<?xml version="1.0" encoding="UTF-8"?>')
        self.emit(0, '<ui version="4.0">')
        self.emit(1, "<class>MainWindow</class>")
        self.emit(1, '<widget class="QMainWindow" name="MainWindow">')
        self.emit(2, '<property name="geometry">')
        self.emit(3, "<rect><x>0</x><y>0</y><width>800</width><height>515</height></rect>")
        self.emit(2, "</property>")
        self.prop(2, "palette", WINDOW_PALETTE)
        self.prop(2, "styleSheet", notr(""))
        self.widget(2, central, with_geometry=False)
        self.emit(1, "</widget>")
        self.emit(1, "<customwidgets>")
        self.emit(2, "<customwidget>")
        self.emit(3, "<class>Move</class>")
        self.emit(3, "<extends>QWidget</extends>")
        self.emit(3, "<header>move.h</header>")
        self.emit(3, "<container>1</container>")
        self.emit(2, "</customwidget>")
        self.emit(1, "</customwidgets>")
        self.emit(1, "<resources/>")
        self.emit(1, "<connections/>")
        self.emit(0, "</ui>")
        return "\n".join(self.lines) + "\n"


def check_stacking(widget):
    names = [child.name for child in widget.children]
    if widget.zorder and sorted(widget.zorder) != sorted(names):
        sys.exit("stacking of %s does not list exactly its children" % widget.name)
    for child in widget.children:
        check_stacking(child)


def main():
    check_stacking(central)
    form = Writer().form()
    stray = set(re.findall(r"@[A-Za-z0-9_/.+-]+@", form)) - HOST_PLACEHOLDERS
    if stray:
        sys.exit("text would be replaced by configure_file: %s" % ", ".join(sorted(stray)))
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    output.write_text(form, encoding="utf-8")


if __name__ == "__main__":
    main()
