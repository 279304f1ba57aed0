/*
 * Makes up Brazilian personal and business data, from names and document numbers to whole fiscal
 * XML documents, out of a seeded pseudo-random generator. The generators take the Prng by
 * reference and advance it, so a value depends on the seed and on all the draws before it; adding,
 * dropping or reordering one draw shifts what follows. Small generators pick from word lists or
 * draw digits, and larger ones combine them, up to fiscalXml(). The CPF and CNPJ validators share
 * checkDigit() and the weight lists with the generators, so a change there alters both sides
 * alike.
 */
#include "FakeBrazil.h"

#include <QStringList>

// The SplitMix64 step: the state moves on by a fixed odd constant and the result is a scrambled
// copy of it. Unsigned arithmetic wraps by definition, so the sequence is the same on every
// platform, and a seed of 0 works like any other because the constant is added before the mixing.
quint64 Prng::next() {
    quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Gives 0 to bound - 1. A bound of zero or less gives 0 without a draw, which avoids a division by
// zero and leaves the sequence where it was.
int Prng::below(int bound) {
    return bound <= 0 ? 0 : int(next() % quint64(bound));
}

namespace fake {
namespace {

// The accented letters in these lists all exist in WIN1252, the character set in which the sample
// databases store their text. A new entry has to keep to it.
const char* const firstNames[] = {
    "João",     "Maria",  "José",     "Ana",      "Antônio", "Francisca", "Conceição", "Sebastião",
    "Luís",     "Márcia", "André",    "Letícia",  "Júlia",   "Fábio",     "Cláudia",   "Patrícia",
    "Vinícius", "Lúcia",  "Inês",     "Raimundo", "Gonçalo", "Tânia",     "Célia",     "Mônica",
    "Rogério",  "Sônia",  "Everaldo", "Beatriz",  "Cauã",    "Estêvão",   "Iracema",   "Thaís"};
const char* const surnames[] = {
    "Silva",     "Santos",      "Oliveira", "Souza",   "Conceição", "Araújo",    "Gonçalves",
    "Magalhães", "Simões",      "Assunção", "Lopes",   "Brandão",   "Guimarães", "Fernandes",
    "Peçanha",   "Damião",      "Andrade",  "Esteves", "Falcão",    "Nogueira",  "Rocha",
    "Ribeiro",   "Vasconcelos", "Barbosa",  "Ferraz",  "Leão",      "Macêdo",    "Sampaio",
    "Tavares",   "Quintão",     "Cordeiro", "Aragão"};
// The trailing space belongs to the particle, so an empty entry adds no second space to the name.
// Empty entries are repeated to make names without a particle more common.
const char* const particles[] = {"", "", "", "da ", "de ", "dos "};
const char* const businesses[] = {
    "Padaria", "Mercearia",  "Distribuidora",           "Comércio de Peças", "Farmácia",
    "Açougue", "Confecções", "Materiais de Construção", "Auto Peças",        "Papelaria"};
const char* const companySuffixes[] = {"Ltda", "ME", "EIRELI", "S/A", "Ltda EPP"};
const char* const streetTypes[] = {"Rua", "Avenida", "Travessa", "Alameda", "Praça", "Rodovia"};
const char* const complements[] = {"Apto 101", "Casa 2", "Sala 304", "Bloco B", "Fundos", "Loja 1"};
const char* const districts[] = {
    "Centro",         "Jardim América",    "Vila Mariana", "Boa Viagem",
    "Santa Efigênia", "São Cristóvão",     "Copacabana",   "Pinheiros",
    "Água Verde",     "Jardim Paulistano", "Itaim Bibi",   "Parque São Jorge"};
const char* const cities[] = {"São Paulo",
                              "Belo Horizonte",
                              "Goiânia",
                              "Florianópolis",
                              "Ribeirão Preto",
                              "Maceió",
                              "São José dos Campos",
                              "Niterói",
                              "Uberlândia",
                              "Vitória da Conquista",
                              "Cuiabá",
                              "Londrina"};
// Runs parallel to cities: the same index gives the city's state, as index 3 gives Florianópolis
// and SC. Hence the repeated SP and MG; both lists must grow together and in the same order.
const char* const ufs[] = {"SP", "MG", "GO", "SC", "SP", "AL", "SP", "RJ", "MG", "BA", "MT", "PR"};
const char* const domains[] = {"gmail.com",    "hotmail.com", "uol.com.br",
                               "yahoo.com.br", "bol.com.br",  "terra.com.br"};
const char* const products[] = {"Arroz Tipo 1",       "Feijão Carioca", "Açúcar Cristal",
                                "Café Torrado",       "Óleo de Soja",   "Pão Francês",
                                "Parafuso Sextavado", "Cimento CP II",  "Caderno Universitário",
                                "Camisa Polo",        "Filtro de Óleo", "Sabão em Pó"};
const char* const productSizes[] = {"1kg", "5kg", "500g", "900ml", "10un", "M", "G", "50kg"};
const char* const noteTemplates[] = {
    "Cliente indicado por %1; ligar após as 18h.", "Falar com %1 sobre a renegociação da dívida.",
    "Entrega autorizada somente para %1.", "%1 pediu para não enviar correspondência.",
    "Referência comercial: %1."};
const char* const historyTemplates[] = {
    "Pagamento referente NF %2 - %1", "Recebimento de %1 ref. pedido %2",
    "Adiantamento a %1 conforme recibo %2", "Devolução para %1 - cheque %2",
    "Transferência PIX de %1 doc %2"};
const char* const lowerAscii = "abcdefghijklmnopqrstuvwxyz";

// The literals hold UTF-8 bytes; read as Latin-1, "João" would come out with two wrong characters
// in place of the ã.
QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

QString padded(qint64 value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Drops dots, dashes and slashes, so the validators accept a number with or without its
// punctuation.
QList<int> digitsOf(const QString& text) {
    QList<int> values;
    for (QChar c : text)
        if (c.isDigit())
            values.append(c.digitValue());
    return values;
}

// The mod-11 check digit of CPF and CNPJ over the given weights.
int checkDigit(const QList<int>& numbers, const QList<int>& weights) {
    // The loop runs over the weights, so numbers may be longer, which lets the validators pass the
    // whole number, check digits included. It must not be shorter. For 123456789 with cpfWeights1
    // the sum is 210, the rest 1 and the digit 0; with that 0 appended, cpfWeights2 gives 255,
    // rest 2 and digit 9, hence 123.456.789-09.
    int sum = 0;
    for (qsizetype i = 0; i < weights.size(); ++i) sum += numbers.at(i) * weights.at(i);
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

const QList<int> cpfWeights1{10, 9, 8, 7, 6, 5, 4, 3, 2};
const QList<int> cpfWeights2{11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
const QList<int> cnpjWeights1{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
const QList<int> cnpjWeights2{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};

QString digitText(const QList<int>& numbers) {
    QString text;
    for (int n : numbers) text += QChar(u'0' + n);
    return text;
}

// An empty list counts as all equal: the loop never runs, so first() is not called on it.
bool allEqual(const QList<int>& numbers) {
    for (int n : numbers)
        if (n != numbers.first())
            return false;
    return true;
}

// Lower-case ASCII for e-mail addresses and logins.
QString plain(const QString& text) {
    QString out;
    // Form D splits an accented letter into its base letter and a combining mark; the mark fails
    // the test and the base stays, so "Conceição" becomes "conceicao". Spaces, digits and
    // punctuation are dropped too.
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.isLetter() && c.unicode() < 128)
            out += c.toLower();
    }
    return out;
}

}  // namespace

QString firstName(Prng& rng) {
    return utf8(rng.pick(firstNames));
}

namespace {

// Each draw is a statement of its own: the order in which the operands of one expression
// are evaluated differs between compilers, and the values must not.
QString joined(Prng& rng, std::initializer_list<const char* (*)(Prng&)> parts) {
    QStringList words;
    for (auto part : parts) words.append(utf8(part(rng)));
    return words.join(QLatin1Char(' '));
}

// These wrappers give joined() a single function type although the arrays differ in length. The
// list holds functions, not values, so nothing is drawn until the loop calls them in order.
const char* aFirstName(Prng& rng) {
    return rng.pick(firstNames);
}
const char* aSurname(Prng& rng) {
    return rng.pick(surnames);
}
const char* aBusiness(Prng& rng) {
    return rng.pick(businesses);
}
const char* aSuffix(Prng& rng) {
    return rng.pick(companySuffixes);
}
const char* aStreetType(Prng& rng) {
    return rng.pick(streetTypes);
}

}  // namespace

QString personName(Prng& rng) {
    // About half the names are a first name and one surname; the others have two surnames, perhaps
    // after a particle, as in "Ana da Silva Rocha". The two surnames are drawn independently and
    // can be the same.
    if (rng.below(2) == 0)
        return joined(rng, {aFirstName, aSurname});
    const QString first = firstName(rng);
    const QString particle = utf8(rng.pick(particles));
    return first + QLatin1Char(' ') + particle + joined(rng, {aSurname, aSurname});
}

QString companyName(Prng& rng) {
    return joined(rng, {aBusiness, aSurname, aSuffix});
}

QString tradeName(Prng& rng) {
    return joined(rng, {aBusiness, aFirstName});
}

QString digits(Prng& rng, int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += QChar(u'0' + rng.below(10));
    return text;
}

QString cpf(Prng& rng) {
    QList<int> d;
    // Nine equal digits are drawn again because their check digits come out equal too: 111111111
    // gives 11. The result would pass the arithmetic, yet isValidCpf() refuses it.
    do {
        d.clear();
        for (int i = 0; i < 9; ++i) d.append(rng.below(10));
    } while (allEqual(d));
    d.append(checkDigit(d, cpfWeights1));
    // Needs the first check digit already appended, since cpfWeights2 covers ten digits.
    d.append(checkDigit(d, cpfWeights2));
    const QString t = digitText(d);
    return t.left(3) + QLatin1Char('.') + t.mid(3, 3) + QLatin1Char('.') + t.mid(6, 3) +
           QLatin1Char('-') + t.right(2);
}

QString cnpj(Prng& rng) {
    QList<int> d;
    for (int i = 0; i < 8; ++i) d.append(rng.below(10));
    // The branch part, 0001 to 0003. Its zeros followed by a nonzero digit mean that the digits
    // can never be all equal, so no redraw is needed as in cpf().
    d << 0 << 0 << 0 << 1 + rng.below(3);
    d.append(checkDigit(d, cnpjWeights1));
    d.append(checkDigit(d, cnpjWeights2));
    const QString t = digitText(d);
    return t.left(2) + QLatin1Char('.') + t.mid(2, 3) + QLatin1Char('.') + t.mid(5, 3) +
           QLatin1Char('/') + t.mid(8, 4) + QLatin1Char('-') + t.right(2);
}

bool isValidCpf(const QString& text) {
    const QList<int> d = digitsOf(text);
    // The size test comes first because checkDigit() and at() index without looking at the length.
    if (d.size() != 11 || allEqual(d))
        return false;
    return checkDigit(d, cpfWeights1) == d.at(9) && checkDigit(d, cpfWeights2) == d.at(10);
}

bool isValidCnpj(const QString& text) {
    const QList<int> d = digitsOf(text);
    if (d.size() != 14)
        return false;
    return checkDigit(d, cnpjWeights1) == d.at(12) && checkDigit(d, cnpjWeights2) == d.at(13);
}

QString rg(Prng& rng) {
    const QString t = digits(rng, 9);
    return t.left(2) + QLatin1Char('.') + t.mid(2, 3) + QLatin1Char('.') + t.mid(5, 3) +
           QLatin1Char('-') + t.right(1);
}

QString stateRegistration(Prng& rng) {
    const QString t = digits(rng, 12);
    return t.left(3) + QLatin1Char('.') + t.mid(3, 3) + QLatin1Char('.') + t.mid(6, 3) +
           QLatin1Char('.') + t.right(3);
}

// The type is drawn in a statement of its own, before the name. Streets are named after made-up
// people, so an address contains a personal name as well.
QString street(Prng& rng) {
    const QString type = utf8(aStreetType(rng));
    return type + QLatin1Char(' ') + personName(rng);
}

QString houseNumber(Prng& rng) {
    return QString::number(rng.between(1, 4999));
}

QString streetWithNumber(Prng& rng) {
    const QString name = street(rng);
    return name + QStringLiteral(", ") + houseNumber(rng);
}

QString complement(Prng& rng) {
    return utf8(rng.pick(complements));
}
QString district(Prng& rng) {
    return utf8(rng.pick(districts));
}
QString city(Prng& rng) {
    return utf8(rng.pick(cities));
}

QString cep(Prng& rng) {
    // Padding keeps the leading zero of low numbers: 1000000 becomes 01000000 and then 01000-000.
    const QString t = padded(rng.between(1000000, 99999999), 8);
    return t.left(5) + QLatin1Char('-') + t.right(3);
}

QString phone(Prng& rng) {
    // The area code is any number in the range, not only an assigned one. Half the numbers get the
    // extra 9 of mobiles, so the results look like (11) 91234-5678 or (11) 1234-5678.
    const int ddd = rng.between(11, 99);
    const QString mobile = rng.below(2) ? QStringLiteral("9") : QString();
    const QString first = mobile + digits(rng, 4);
    return QStringLiteral("(%1) %2-%3").arg(ddd).arg(first, digits(rng, 4));
}

QString email(Prng& rng, const QString& name) {
    // The name must hold at least one word, or first() has nothing to return. Only the first and
    // last words are used, so particles and middle surnames drop out: "João da Silva Rocha" with 7
    // starts joao.rocha7. A single word serves as both.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int number = rng.below(100);
    return plain(words.first()) + QLatin1Char('.') + plain(words.last()) + QString::number(number) +
           QLatin1Char('@') + utf8(rng.pick(domains));
}

QString login(Prng& rng, const QString& name) {
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The cut comes before the number is added, so the number stays whole and the login is at most
    // 27 characters long.
    return (plain(words.first()) + QLatin1Char('.') + plain(words.last())).left(24) +
           QString::number(rng.below(1000));
}

QString password(Prng& rng) {
    QString text;
    for (int i = 0; i < 6; ++i) text += QLatin1Char(lowerAscii[rng.below(26)]);
    return text + digits(rng, 3);
}

QString productName(Prng& rng) {
    const QString product = utf8(rng.pick(products));
    const QString size = utf8(rng.pick(productSizes));
    return product + QLatin1Char(' ') + size + QLatin1Char(' ') + utf8(aSurname(rng));
}

QString note(Prng& rng) {
    const QString text = utf8(rng.pick(noteTemplates));
    return text.arg(personName(rng));
}

QString history(Prng& rng) {
    const QString text = utf8(rng.pick(historyTemplates));
    // A person in about two cases out of three, otherwise a company.
    const QString who = rng.below(3) ? personName(rng) : companyName(rng);
    // The two-argument arg() fills the places by number, so a template may name %2 before %1.
    return text.arg(who, digits(rng, 6));
}

QString accessKey(Prng& rng) {
    return digits(rng, 44);
}

QString hexToken(Prng& rng, int length) {
    static const char hex[] = "0123456789ABCDEF";
    QString text;
    for (int i = 0; i < length; ++i) text += QLatin1Char(hex[rng.below(16)]);
    return text;
}

QDate date(Prng& rng) {
    // Counted from a fixed day, not from today, so that a seed gives the same dates whenever it is
    // run.
    return QDate(2005, 1, 1).addDays(rng.below(6500));
}

QString amount(Prng& rng) {
    // Drawn in whole cents to avoid rounding. The cents are padded to two places, so 12305 becomes
    // 123.05, with a point whatever the locale.
    const qint64 cents = rng.between(100, 5000000);
    return QString::number(cents / 100) + QLatin1Char('.') + padded(cents % 100, 2);
}

QString fiscalXml(Prng& rng, const QString& kind) {
    // The kind goes in lower case into the outer element and the namespace, and in upper case into
    // the inner ones, with "nfe" written NFe. A kind other than "nfe" and "cte" gets the infMDFe
    // element.
    const bool nfe = kind == QLatin1String("nfe");
    const QString upper = nfe ? QStringLiteral("NFe") : kind.toUpper();
    const QString inf =
        QStringLiteral("inf") + (nfe                            ? QStringLiteral("NFe")
                                 : kind == QLatin1String("cte") ? QStringLiteral("Cte")
                                                                : QStringLiteral("MDFe"));
    const auto onlyDigits = [](const QString& text) {
        QString kept;
        for (QChar c : text)
            if (c.isDigit())
                kept += c;
        return kept;
    };
    const auto address = [&rng, &onlyDigits] {
        // One index serves both lists so that the state fits the city; city() would not tell which
        // entry it picked.
        const int where = rng.below(int(sizeof cities / sizeof *cities));
        const QString lgr = street(rng);
        const QString nro = houseNumber(rng);
        const QString bairro = district(rng);
        const QString postal = onlyDigits(cep(rng));
        const QString fone = onlyDigits(phone(rng));
        return QStringLiteral(
                   "<xLgr>%1</xLgr><nro>%2</nro><xBairro>%3</xBairro><xMun>%4</xMun>"
                   "<UF>%5</UF><CEP>%6</CEP><fone>%7</fone>")
            .arg(lgr, nro, bairro, utf8(cities[where]), utf8(ufs[where]), postal, fone);
    };
    // The values are drawn one statement at a time, in a fixed order, before any text is built.
    // Within the arg() calls the order of evaluation would be left to the compiler.
    const QString key = accessKey(rng);
    const QString number = QString::number(rng.between(1, 999999));
    const QString issued = date(rng).toString(Qt::ISODate);
    const QString issuerCnpj = onlyDigits(cnpj(rng));
    const QString issuer = companyName(rng);
    const QString issuerIe = onlyDigits(stateRegistration(rng));
    const QString issuerAddress = address();
    const QString recipientCpf = onlyDigits(cpf(rng));
    const QString recipient = personName(rng);
    const QString recipientAddress = address();
    const QString recipientEmail = email(rng, recipient);
    const QString product = productName(rng);
    const QString total = amount(rng);
    const QString remark = note(rng);
    const QString protocol = digits(rng, 15);
    // Placeholder numbers start again in each of the four pieces. The values go in without XML
    // escaping, which works because the word lists contain no ampersand or angle bracket; an entry
    // with one would break the document. The key appears both in the Id and in the protocol, and
    // the total also serves as the product's price, so these agree.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1Proc versao=\"4.00\" "
               "xmlns=\"http://www.portalfiscal.inf.br/%1\"><%2><%3 Id=\"%2%4\" versao=\"4.00\">"
               "<ide><cUF>35</cUF><nNF>%5</nNF><dhEmi>%6T10:15:00-03:00</dhEmi></ide>")
               .arg(kind, upper, inf, key, number, issued) +
           QStringLiteral(
               "<emit><CNPJ>%1</CNPJ><xNome>%2</xNome><IE>%3</IE><enderEmit>%4"
               "</enderEmit></emit>")
               .arg(issuerCnpj, issuer, issuerIe, issuerAddress) +
           QStringLiteral(
               "<dest><CPF>%1</CPF><xNome>%2</xNome><enderDest>%3</enderDest>"
               "<email>%4</email></dest>")
               .arg(recipientCpf, recipient, recipientAddress, recipientEmail) +
           QStringLiteral(
               "<det nItem=\"1\"><prod><xProd>%1</xProd><vProd>%2</vProd></prod></det>"
               "<total><vNF>%2</vNF></total><infAdic><infCpl>%3</infCpl></infAdic>"
               "</%4></%5><prot%5 versao=\"4.00\"><infProt><ch%5>%6</ch%5>"
               "<nProt>%7</nProt><xMotivo>Autorizado o uso</xMotivo></infProt>"
               "</prot%5></%8Proc>")
               .arg(product, total, remark, inf, upper, key, protocol, kind);
}

QByteArray attachment(Prng& rng) {
    // Only the header is that of a PDF; random bytes follow, zeros among them, so the content has
    // to be handled by its length and not as a C string.
    QByteArray bytes("%PDF-1.4\n");
    const int size = rng.between(64, 400);
    for (int i = 0; i < size; ++i) bytes.append(char(rng.below(256)));
    return bytes;
}

}  // namespace fake
