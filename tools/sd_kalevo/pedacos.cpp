/*
 * Turns one message into the ordered pieces the voice thread plays: pedacosDaMensagem picks a path
 * by message type. Characters and keys become one spoken name, and icons become a beep plus a
 * name. Speech is read as SSML chunks, and each text chunk is either spelled or cut into runs.
 * Runs and names pass through falar, which converts the text to Windows-1252 and drops pieces that
 * hold only blanks. The Ajustes reference in Montagem carries the punctuation, spelling and
 * capital settings to every step.
 */
#include "pedacos.h"

#include <cstdint>

#include "klcodepage.h"

namespace {

// Indexed by letter offset from 'a' or 'A', so both cases share one name; the digits below are
// indexed by offset from '0'.
const char *const LETRAS[26] = {"á",  "bê", "cê",    "dê",   "é",  "éfe", "gê",  "agá",   "i",  "jota", "cá",  "éle",     "ême",
                                "ene", "ó",  "pê",    "quê",  "érre", "ésse", "tê",  "u",     "vê", "dáblio", "xis", "ípsilon", "zê"};
const char *const DIGITOS[10] = {"zero", "um", "dois", "três", "quatro", "cinco", "seis", "sete", "oito", "nove"};

struct NomeSinal {
  uint32_t c;
  const char *nome;
};
// Searched front to back by nomeDoCaractere, so the first entry for a code point wins. Accented
// entries are lowercase code points; soletrar lowers capitals before looking them up.
const NomeSinal SINAIS[] = {
    {' ', "espaço"},          {'\n', "nova linha"},      {'\t', "tabulação"},        {'.', "ponto"},
    {',', "vírgula"},         {';', "ponto e vírgula"},  {':', "dois pontos"},       {'?', "interrogação"},
    {'!', "exclamação"},      {'-', "hífen"},            {'(', "abre parênteses"},   {')', "fecha parênteses"},
    {'[', "abre colchetes"},  {']', "fecha colchetes"},  {'{', "abre chaves"},       {'}', "fecha chaves"},
    {'"', "aspas"},           {'\'', "apóstrofo"},       {'@', "arroba"},            {'#', "cerquilha"},
    {'$', "cifrão"},          {'%', "por cento"},        {'&', "e comercial"},       {'*', "asterisco"},
    {'+', "mais"},            {'=', "igual"},            {'/', "barra"},             {'\\', "barra invertida"},
    {'|', "barra vertical"},  {'<', "menor que"},        {'>', "maior que"},         {'^', "circunflexo"},
    {'_', "sublinhado"},      {'~', "til"},              {'`', "acento grave"},      {0xE7, "cê cedilha"},
    {0xE1, "á agudo"},        {0xE0, "á craseado"},      {0xE2, "á circunflexo"},    {0xE3, "ã til"},
    {0xE9, "é agudo"},        {0xEA, "ê circunflexo"},   {0xED, "í agudo"},          {0xF3, "ó agudo"},
    {0xF4, "ô circunflexo"},  {0xF5, "õ til"},           {0xFA, "ú agudo"},          {0xFC, "u trema"},
    {0xA7, "parágrafo"},      {0xBA, "ordinal masculino"}, {0xAA, "ordinal feminino"}, {0xB0, "grau"},
    {0x20AC, "euro"},         {0xA3, "libra"},           {0x2026, "reticências"},    {0x2013, "travessão"},
    {0x2014, "travessão"},
};

// The signs each punctuation mode reads out (letters, digits and blanks never).
bool lido(uint32_t c, Pontuacao modo) {
  // Only printable ASCII is ever read out, so accented letters and signs such as U+2026 pass
  // through as text in every mode. Toda reads every non-alphanumeric sign. Maioria reads all but
  // the six pause marks. Alguma reads only the symbols in the final list, so in that mode '-' or
  // '(' is not read.
  if (modo == Pontuacao::Nenhuma || c < 0x21 || c > 0x7E) return false;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
  if (modo == Pontuacao::Toda) return true;
  bool pausa = c == '.' || c == ',' || c == ';' || c == ':' || c == '?' || c == '!';
  if (modo == Pontuacao::Maioria) return !pausa;
  return std::string_view("@#$%&*+=/\\|<>^_~`").find(static_cast<char>(c)) != std::string_view::npos;
}

// Covers ASCII capitals and the Latin-1 capitals U+00C0 to U+00DE except U+00D7, the
// multiplication sign.
bool maiuscula(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

// In both ranges the lowercase form is 32 above the capital, e.g. U+00C1 becomes U+00E1, which
// SINAIS names "á agudo".
uint32_t minuscula(uint32_t c) { return maiuscula(c) ? c + 32 : c; }

struct Montagem {
  const Ajustes &ajustes;
  std::vector<Pedaco> pedacos;
};

void falar(Montagem &m, const std::string &textoUtf8, const Prosodia &p) {
  std::string cp = utf8ToCp1252(textoUtf8);
  // Blank-only text is skipped, so callers may flush an empty or whitespace run without adding a
  // piece.
  if (cp.find_first_not_of(" \t\r\n") == std::string::npos) return;
  m.pedacos.push_back({PedacoTipo::Fala, std::move(cp), 0, p});
}

// Each character by its name; capitals as the settings say.
void soletrar(Montagem &m, std::string_view texto, const Prosodia &p) {
  // Every character becomes its own piece; e.g. "Ab" with Soletrar gives the two pieces "á
  // maiúsculo" and "bê".
  for (size_t i = 0; i < texto.size();) {
    uint32_t c = nextUtf8(texto, i);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    Prosodia q = p;
    std::string nome = nomeDoCaractere(minuscula(c));
    if (maiuscula(c)) {
      // Icone adds a 60 ms beep before the name. Tom raises the pitch by 1.4 on the copy q only,
      // so the following characters keep the chunk's pitch.
      if (m.ajustes.maiusculas == Maiusculas::Soletrar) nome += " maiúsculo";
      else if (m.ajustes.maiusculas == Maiusculas::Icone) m.pedacos.push_back({PedacoTipo::Bipe, "", 60, p});
      else if (m.ajustes.maiusculas == Maiusculas::Tom) q.pitch *= 1.4;
    }
    falar(m, nome, q);
  }
}

// A run of text with the punctuation mode applied, cut into pieces.
void texto(Montagem &m, std::string_view t, const Prosodia &p) {
  // Accumulates UTF-8, so the size limits below count UTF-8 bytes, not Windows-1252 ones.
  std::string atual;
  auto fechar = [&] {
    falar(m, atual, p);
    atual.clear();
  };
  for (size_t i = 0; i < t.size();) {
    uint32_t c = nextUtf8(t, i);
    if (c == 0xFFFD || c == 0) {
      atual += ' ';  // bytes that are no text
      continue;
    }
    // A read sign is replaced by its spaced name, but the cut test below still uses c itself. With
    // Toda, "Sim. Não" is cut after " ponto ".
    if (lido(c, m.ajustes.pontuacao)) {
      atual += ' ' + nomeDoCaractere(c) + ' ';
    } else {
      appendUtf8(atual, c);
    }
    // A blank after the character, or the end of the text, allows a cut. The blank itself then
    // starts the next run and is trimmed as harmless whitespace.
    bool espaco = i >= t.size() || t[i] == ' ' || t[i] == '\n' || t[i] == '\t' || t[i] == '\r';
    bool fimFrase = c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == '\n';
    if (espaco && (fimFrase || (c == ',' && atual.size() >= PEDACO_VIRGULA))) {
      fechar();
    } else if (atual.size() >= PEDACO_MAXIMO && (espaco || atual.size() >= PEDACO_MAXIMO + 100)) {
      fechar();
    }
  }
  // Flushes the tail, e.g. the final " Tudo" of "Olá. Tudo".
  fechar();
}

}  // namespace

std::string nomeDoCaractere(uint32_t c) {
  if (c >= 'a' && c <= 'z') return LETRAS[c - 'a'];
  if (c >= 'A' && c <= 'Z') return LETRAS[c - 'A'];
  if (c >= '0' && c <= '9') return DIGITOS[c - '0'];
  for (const NomeSinal &s : SINAIS)
    if (s.c == c) return s.nome;
  // A character with no name is spoken as itself, re-encoded to UTF-8.
  std::string out;
  appendUtf8(out, c);
  return out;
}

std::string nomeDaTecla(std::string_view tecla) {
  struct Nome {
    std::string_view ssip, falado;
  };
  static const Nome NOMES[] = {
      {"space", "espaço"},        {"underscore", "sublinhado"}, {"double-quote", "aspas"},
      {"alt", "alt"},             {"control", "control"},       {"hyper", "hyper"},
      {"meta", "meta"},           {"shift", "shift"},           {"super", "super"},
      {"backspace", "apagar"},    {"break", "break"},           {"delete", "delete"},
      {"down", "seta para baixo"}, {"end", "end"},              {"enter", "enter"},
      {"escape", "esc"},          {"home", "home"},             {"insert", "insert"},
      {"kp-*", "asterisco do teclado numérico"}, {"kp-+", "mais do teclado numérico"},
      {"kp--", "menos do teclado numérico"},     {"kp-.", "ponto do teclado numérico"},
      {"kp-/", "barra do teclado numérico"},     {"kp-enter", "enter do teclado numérico"},
      {"left", "seta para a esquerda"}, {"menu", "menu"},       {"next", "page down"},
      {"num-lock", "num lock"},   {"pause", "pause"},           {"print", "print screen"},
      {"prior", "page up"},       {"return", "enter"},          {"right", "seta para a direita"},
      {"scroll-lock", "scroll lock"}, {"tab", "tab"},           {"up", "seta para cima"},
      {"window", "tecla windows"},
  };
  std::string falado;
  size_t inicio = 0;
  // Splits the key at each '_' and names every part. The <= lets an empty final part be visited,
  // and it yields no name. E.g. "shift_a" gives "shift" and then nomeDoCaractere('a'), i.e. "shift
  // á".
  while (inicio <= tecla.size()) {
    size_t fim = tecla.find('_', inicio);
    // "_" alone, or a trailing '_', is the underscore key itself.
    if (fim == inicio && (tecla.size() == 1 || fim + 1 == tecla.size())) fim = std::string_view::npos;
    std::string_view parte = tecla.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio);
    std::string nome;
    for (const Nome &n : NOMES)
      if (parte == n.ssip) nome = n.falado;
    if (nome.empty()) {
      size_t i = 0;
      uint32_t c = parte.empty() ? 0 : nextUtf8(parte, i);
      // A part that nextUtf8 consumes in one step is a single character and takes its character
      // name.
      if (!parte.empty() && i == parte.size()) {
        nome = nomeDoCaractere(c);
      } else if (parte.size() > 3 && parte.substr(0, 3) == "kp-") {
        nome = std::string(parte.substr(3)) + " do teclado numérico";
      } else {
        nome = std::string(parte);
        for (char &ch : nome)
          if (ch == '-') ch = ' ';
      }
    }
    if (!nome.empty()) falado += (falado.empty() ? "" : " ") + nome;
    if (fim == std::string_view::npos) break;
    inicio = fim + 1;
  }
  return falado;
}

std::vector<Pedaco> pedacosDaMensagem(const Mensagem &mensagem, const Ajustes &ajustes) {
  Montagem m{ajustes, {}};
  Prosodia normal;
  switch (mensagem.tipo) {
    case TipoMensagem::Caractere: {
      // Only the first character of the body is spoken. "space", an empty body or a leading blank
      // all give "espaço".
      std::string_view corpo = mensagem.corpo;
      if (corpo == "space") corpo = " ";
      size_t i = 0;
      uint32_t c = corpo.empty() ? ' ' : nextUtf8(corpo, i);
      if (c == ' ') falar(m, "espaço", normal);
      else soletrar(m, corpo.substr(0, i), normal);
      break;
    }
    case TipoMensagem::Tecla:
      falar(m, nomeDaTecla(mensagem.corpo), normal);
      break;
    case TipoMensagem::Icone: {
      std::string nome = mensagem.corpo;
      for (char &c : nome)
        if (c == '-' || c == '_') c = ' ';
      // The icon is an 80 ms beep followed by its name, with '-' and '_' read as spaces.
      m.pedacos.push_back({PedacoTipo::Bipe, "", 80, normal});
      falar(m, nome, normal);
      break;
    }
    case TipoMensagem::Fala:
      for (const Trecho &t : lerSsml(mensagem.corpo)) {
        switch (t.tipo) {
          case TrechoTipo::Texto:
            // With spelling mode on, plain SSML text is spelled exactly like an explicit spelled
            // chunk.
            if (ajustes.soletrar) soletrar(m, t.texto, t.prosodia);
            else texto(m, t.texto, t.prosodia);
            break;
          case TrechoTipo::Soletrado:
            soletrar(m, t.texto, t.prosodia);
            break;
          case TrechoTipo::Pausa:
            // Pauses of zero or negative length add nothing. Every piece keeps its chunk's
            // prosody, which the voice thread combines with the message settings.
            if (t.ms > 0) m.pedacos.push_back({PedacoTipo::Silencio, "", t.ms, t.prosodia});
            break;
          case TrechoTipo::Marca:
            m.pedacos.push_back({PedacoTipo::Marca, t.texto, 0, t.prosodia});
            break;
        }
      }
      break;
  }
  return std::move(m.pedacos);
}
