#!/usr/bin/env python3
"""Writes a multilingual plain text of a given size for the converter benchmark, mixed by line:
Latin with accents (inside and outside Windows-1252), Greek, Cyrillic, Chinese, Japanese, Korean,
box drawing and mathematical signs, and lines that mix a Latin phrase with another script. Words
come from a vocabulary for each script with a Zipf distribution, so that a page uses the common
characters of each script often and the rare ones seldom, as real text does. The same seed gives
the same text.

With --short it writes instead the short text of the size benchmark: one fixed line of each script.

Usage: bench/make_multilingual.py PATH MEGABYTES [--seed N]
       bench/make_multilingual.py --short PATH
"""

import argparse
import itertools
import random

LATIN_LETTERS = "abcdefghijklmnoprstuvz"
# Accented letters of Windows-1252 and of Latin Extended-A (Polish, Czech, Turkish, Romanian ...).
LATIN_ACCENTED = "àáâäãåçèéêëìíîïñòóôöõøùúûüýÿæœßšžąćęłńśźżčďěňřťůğışţ"
GREEK = "αβγδεζηθικλμνξοπρστυφχψωάέήίόύώϊϋ"
CYRILLIC = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяіїєґў"
# Common Chinese characters (simplified), repeats harmless.
HANZI = ("的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
         "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头"
         "面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向"
         "情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信"
         "北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难"
         "神数件安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物"
         "台象记边共风战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指"
         "思非流每青管夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步"
         "完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持取设始版双"
         "历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯专石若兵弟谁校读志飞"
         "观争究包组造落视济喜离虽坏兴切府随球排照况")
# Kanji as Japanese writes them, beside the shared ones above.
KANJI = ("日本語会社時間年月人事学生先週東京大阪駅電車食物飲水新聞読書話言葉見聞行来帰出入休働思"
         "考知分売買店円国際仕様確認問題解決開発設計試験結果報告書類作成変更対応準備")
HIRAGANA = "".join(chr(c) for c in range(0x3041, 0x3094))
KATAKANA = "".join(chr(c) for c in range(0x30A1, 0x30F7)) + "ー"
JAPANESE_PARTICLES = ["は", "が", "を", "に", "で", "と", "の", "も", "から", "まで", "へ"]
JAPANESE_ENDINGS = ["です。", "ます。", "でした。", "ました。", "ません。", "だ。", "、"]
BOX_LIGHT = {"h": "─", "v": "│", "tl": "┌", "tm": "┬", "tr": "┐", "ml": "├", "mm": "┼", "mr": "┤",
             "bl": "└", "bm": "┴", "br": "┘"}
BOX_DOUBLE = {"h": "═", "v": "║", "tl": "╔", "tm": "╦", "tr": "╗", "ml": "╠", "mm": "╬", "mr": "╣",
              "bl": "╚", "bm": "╩", "br": "╝"}
SHADES = "░▒▓█▀▄▌▐■□▪▫"
MATH_VARIABLES = "xyzabcnkmtεδλφθαβ"
MATH_SETS = "ℕℤℚℝℂ"
MATH_RELATIONS = ["≤", "≥", "≠", "≈", "≡", "<", ">", "=", "∼", "≪", "∝"]
MATH_OPERATORS = ["+", "−", "×", "÷", "·", "±", "∘", "⊕", "⊗"]
SUBSCRIPTS = "₀₁₂₃₄₅₆₇₈₉ₙ"
SUPERSCRIPTS = "⁰¹²³⁴⁵⁶⁷⁸⁹ⁿ"

SHORT_TEXT = """\
Latin: Příliš žluťoučký kůň úpěl ďábelské ódy — façade, naïve, Zürich, Łódź, Şişli.
Greek: Ξεσκεπάζω την ψυχοφθόρα βδελυγμία· Γαζέες καὶ μυρτιὲς δὲν θὰ βρῶ πιά.
Cyrillic: Съешь же ещё этих мягких французских булок, да выпей чаю.
Chinese: 我能吞下玻璃而不伤身体。天地玄黄，宇宙洪荒。
Japanese: いろはにほへと ちりぬるを　カタカナ　日本語の文章です。
Korean: 다람쥐 헌 쳇바퀴에 타고파. 키스의 고유조건은 입술끼리 만나야 한다.
Box drawing: ┌────┬────┐ │ a  │ b  │ ╔══╗ ║▓▒║ ╚══╝ └────┴────┘ ░▒▓█
Mathematics: ∀ε>0 ∃δ>0: |x−a|<δ ⇒ |f(x)−f(a)|<ε; ∑ₙ₌₁^∞ 1/n² = π²/6; ∫₀¹ √x dx ≤ ∞; A ⊆ ℝ ∪ ℂ
"""


def zipf_picker(rng, words):
    cumulative = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(len(words))))
    return lambda k: rng.choices(words, cum_weights=cumulative, k=k)


def unique_words(rng, count, make):
    words = set()
    while len(words) < count:
        words.add(make())
    words = sorted(words)
    rng.shuffle(words)
    return words


def latin_word(rng):
    length = rng.choice((2, 3, 4, 5, 6, 7, 8, 9))
    letters = [rng.choice(LATIN_ACCENTED) if rng.random() < 0.18 else rng.choice(LATIN_LETTERS)
               for _ in range(length)]
    return "".join(letters)


def alphabet_word(rng, alphabet, final=None):
    word = "".join(rng.choice(alphabet) for _ in range(rng.choice((2, 3, 4, 5, 6, 7, 8, 10))))
    if final and word[-1] == "σ":
        word = word[:-1] + final
    return word


def hangul_syllables(rng, count):
    """A fixed pool of Hangul syllables: an initial, a vowel and often a final consonant."""
    syllables = set()
    while len(syllables) < count:
        initial = rng.randrange(19)
        vowel = rng.choice((0, 1, 4, 6, 8, 12, 13, 17, 18, 20, 2, 5, 11))
        final = rng.choice((0, 0, 0, 4, 8, 16, 17, 21, 1, 19))
        syllables.add(chr(0xAC00 + (initial * 21 + vowel) * 28 + final))
    return sorted(syllables)


class Generator:
    def __init__(self, seed):
        rng = self.rng = random.Random(seed)
        self.latin = zipf_picker(rng, unique_words(rng, 3000, lambda: latin_word(rng)))
        self.greek = zipf_picker(rng, unique_words(rng, 2000, lambda: alphabet_word(rng, GREEK, "ς")))
        self.cyrillic = zipf_picker(rng, unique_words(rng, 2000,
                                                      lambda: alphabet_word(rng, CYRILLIC)))
        # Zipf over the characters themselves: the order of the string is the frequency rank.
        self.hanzi = zipf_picker(rng, list(dict.fromkeys(HANZI)))
        self.kanji = zipf_picker(rng, list(dict.fromkeys(KANJI + HANZI[:200])))
        syllables = hangul_syllables(rng, 600)
        rng.shuffle(syllables)
        self.hangul = zipf_picker(rng, syllables)
        self.katakana_words = zipf_picker(rng, unique_words(
            rng, 300, lambda: "".join(rng.choice(KATAKANA) for _ in range(rng.randint(2, 6)))))

    def latin_line(self):
        words = self.latin(self.rng.randint(5, 11))
        return " ".join(words).capitalize() + self.rng.choice(".,;:!?")

    def greek_line(self):
        return " ".join(self.greek(self.rng.randint(5, 10))).capitalize() + self.rng.choice(".·;")

    def cyrillic_line(self):
        return " ".join(self.cyrillic(self.rng.randint(5, 10))).capitalize() + "."

    def chinese_line(self):
        rng = self.rng
        clauses = ["".join(self.hanzi(rng.randint(3, 12))) for _ in range(rng.randint(1, 3))]
        return "，".join(clauses) + rng.choice("。！？；")

    def japanese_line(self):
        rng = self.rng
        parts = []
        for _ in range(rng.randint(2, 5)):
            if rng.random() < 0.3:
                parts.append(self.katakana_words(1)[0])
            else:
                parts.append("".join(self.kanji(rng.randint(1, 3))))
            parts.append(rng.choice(JAPANESE_PARTICLES))
            parts.append("".join(rng.choice(HIRAGANA) for _ in range(rng.randint(0, 3))))
        return "".join(parts) + rng.choice(JAPANESE_ENDINGS)

    def korean_line(self):
        rng = self.rng
        words = ["".join(self.hangul(rng.randint(1, 4))) for _ in range(rng.randint(4, 9))]
        return " ".join(words) + rng.choice((".", "다.", "요.", "?"))

    def box_block(self):
        rng = self.rng
        box = rng.choice((BOX_LIGHT, BOX_LIGHT, BOX_DOUBLE))
        widths = [rng.randint(4, 12) for _ in range(rng.randint(2, 5))]

        def rule(left, middle, right):
            return left + middle.join(box["h"] * (w + 2) for w in widths) + right

        lines = [rule(box["tl"], box["tm"], box["tr"])]
        for row in range(rng.randint(1, 4)):
            if row:
                lines.append(rule(box["ml"], box["mm"], box["mr"]))
            cells = []
            for w in widths:
                text = rng.choice((str(rng.randint(0, 10 ** (w - 1))),
                                   self.latin(1)[0][:w],
                                   "".join(rng.choice(SHADES) for _ in range(rng.randint(1, w)))))
                cells.append(" " + text.ljust(w) + " ")
            lines.append(box["v"] + box["v"].join(cells) + box["v"])
        lines.append(rule(box["bl"], box["bm"], box["br"]))
        return lines

    def math_line(self):
        rng = self.rng

        def variable():
            v = rng.choice(MATH_VARIABLES)
            roll = rng.random()
            if roll < 0.3:
                v += rng.choice(SUBSCRIPTS)
            elif roll < 0.5:
                v += rng.choice(SUPERSCRIPTS)
            return v

        def term():
            shape = rng.randrange(6)
            if shape == 0:
                return f"∑{rng.choice(SUBSCRIPTS)} {variable()}"
            if shape == 1:
                return f"∫₀{rng.choice(SUPERSCRIPTS)} {variable()} d{rng.choice('xyt')}"
            if shape == 2:
                return f"√({variable()} {rng.choice(MATH_OPERATORS)} {variable()})"
            if shape == 3:
                return f"∂{variable()}/∂{rng.choice('xyzt')}"
            if shape == 4:
                return f"‖{variable()}‖ {rng.choice(MATH_OPERATORS)} {rng.randint(1, 99)}"
            return f"{variable()} {rng.choice(MATH_OPERATORS)} {variable()}"

        head = rng.choice((f"∀{variable()} ∈ {rng.choice(MATH_SETS)}: ",
                           f"∃{variable()} ∈ {rng.choice(MATH_SETS)} ∖ {{0}}: ", "",
                           f"{variable()} → ∞ ⇒ ", f"¬({variable()} ∧ {variable()}) ⇔ "))
        body = f" {rng.choice(MATH_RELATIONS)} ".join(term() for _ in range(rng.randint(2, 4)))
        tail = rng.choice(("", " ∎", f"  (mod {rng.randint(2, 97)})", " ∀n ∈ ℕ", " ⊆ ℝ ∪ ∅"))
        return head + body + tail

    def mixed_line(self):
        rng = self.rng
        other = rng.choice((self.chinese_line, self.japanese_line, self.korean_line,
                            self.greek_line, self.cyrillic_line, self.math_line))
        return f"{' '.join(self.latin(rng.randint(2, 5)))} — {other()}"

    def block(self):
        rng = self.rng
        kinds = [(0.16, self.latin_line), (0.10, self.greek_line), (0.10, self.cyrillic_line),
                 (0.14, self.chinese_line), (0.13, self.japanese_line), (0.11, self.korean_line),
                 (0.08, self.math_line), (0.10, self.mixed_line)]
        roll = rng.random()
        if roll < 0.08:
            return self.box_block() + [""]
        if roll < 0.09:
            return ["\f"]
        lines = []
        for _ in range(rng.randint(3, 12)):
            pick = rng.random() * sum(weight for weight, _ in kinds)
            for weight, make in kinds:
                pick -= weight
                if pick < 0:
                    lines.append(make())
                    break
            else:
                lines.append(kinds[-1][1]())
        return lines + [""]


def generate(path, size, seed):
    generator = Generator(seed)
    written = 0
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        while written < size:
            data = "\n".join(generator.block()) + "\n"
            out.write(data)
            written += len(data.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("path")
    parser.add_argument("megabytes", type=float, nargs="?")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--short", action="store_true",
                        help="write the short text: one line of each script")
    args = parser.parse_args()
    if args.short:
        with open(args.path, "w", encoding="utf-8", newline="\n") as out:
            out.write(SHORT_TEXT)
        return
    if args.megabytes is None:
        parser.error("the size in megabytes is missing")
    generate(args.path, int(args.megabytes * 1024 * 1024), args.seed)


if __name__ == "__main__":
    main()
