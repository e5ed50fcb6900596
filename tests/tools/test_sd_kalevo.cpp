// sd_kalevo's reading side: the protocol exchanges line by line, the
// settings, the markup and the pieces a message is said in.
#include <gtest/gtest.h>

#include <cstring>

#include "klcodepage.h"
#include "pedacos.h"
#include "protocolo.h"
#include "saida_audio.h"
#include "ssml.h"

namespace {

// One step of a session: the line handed to lerLinha, the whole reply expected back, the request
// the call should return, and the busy flag passed for that line.
struct Passo {
  const char *linha;
  const char *resposta;  // every line of it
  Pedido pedido = Pedido::Nada;
  // Passed as lerLinha's busy argument; when it is true, the "." that closes a SPEAK is expected
  // to give 301 ERROR CANT SPEAK and no Falar request.
  bool ocupado = false;
};

// Flattens pieces into comparable strings. Speech is converted to UTF-8, a mark gets '#', a
// silence gets '_' plus its milliseconds, and a beep becomes "!bipe". An expected list can
// therefore mix kinds, such as {"!bipe", "bê"}.
std::vector<std::string> textos(const std::vector<Pedaco> &pedacos) {
  std::vector<std::string> out;
  for (const Pedaco &p : pedacos) {
    switch (p.tipo) {
      // Speech pieces hold code page 1252 text, so it is converted before comparing. This lets the
      // expected strings, such as "vírgula", be written in UTF-8.
      case PedacoTipo::Fala: out.push_back(cp1252ToUtf8(p.texto)); break;
      case PedacoTipo::Marca: out.push_back("#" + p.texto); break;
      case PedacoTipo::Silencio: out.push_back("_" + std::to_string(p.ms)); break;
      case PedacoTipo::Bipe: out.push_back("!bipe"); break;
    }
  }
  return out;
}

// Cuts one message into pieces with pedacosDaMensagem and flattens them. By default it uses plain
// speech and default settings.
std::vector<std::string> falar(const std::string &corpo, Ajustes a = {}, TipoMensagem tipo = TipoMensagem::Fala) {
  return textos(pedacosDaMensagem({tipo, corpo}, a));
}

}  // namespace

// A session as the server holds it, with the stock modules' answers: the
// replies, the requests, and what is never answered.
TEST(ModuloProtocolo, SessaoLinhaALinha) {
  // The order matters because the reader keeps state between lines. A "key=value" line is taken
  // only after AUDIO, LOGLEVEL or SET, and message lines only after SPEAK or CHAR. A block's
  // answer comes at its closing ".", and CHAR with two lines is refused with 305.
  const Passo passos[] = {
      {"INIT", ""},
      {"AUDIO", "207 OK RECEIVING AUDIO SETTINGS\n"},
      {"audio_output_method=server", ""},
      {".", "", Pedido::Audio},
      {"LOGLEVEL", "207 OK RECEIVING LOGLEVEL SETTINGS\n"},
      {"log_level=5", ""},
      {".", "203 OK LOGLEVEL SET\n"},
      {"LIST VOICES", "", Pedido::Vozes},
      {"SET", "203 OK RECEIVING SETTINGS\n"},
      {"rate=-50", ""},
      {"punctuation_mode=all", ""},
      {"synthesis_voice=difone", ""},
      {".", "203 OK SETTINGS RECEIVED\n"},
      {"SPEAK", "202 OK RECEIVING MESSAGE\n"},
      {"..primeira\r", ""},  // the server's doubled dot, a client's CR
      {"segunda", ""},
      {".", "", Pedido::Falar},
      {"STOP", "", Pedido::Parar},
      {"PAUSE", "", Pedido::Pausar},
      {"SPEAK", "202 OK RECEIVING MESSAGE\n"},
      {"ocupado", "", Pedido::Nada, true},
      {".", "301 ERROR CANT SPEAK\n", Pedido::Nada, true},
      {"CHAR", "202 OK RECEIVING MESSAGE\n"},
      {"a", ""},
      {"b", ""},
      {".", "305 DATA MORE THAN ONE LINE\n"},
      {"SPEAK", "202 OK RECEIVING MESSAGE\n"},
      {"  ", ""},
      {".", "301 ERROR CANT SPEAK\n"},
      {"SET", "203 OK RECEIVING SETTINGS\n"},
      {"rate=101", ""},
      {"pitch=7", ""},
      {".", "303 ERROR INVALID PARAMETER OR VALUE\n"},
      {"lixo \x01\xff", "300 ERR UNKNOWN COMMAND\n"},
      {"", "300 ERR UNKNOWN COMMAND\n"},
      {"DEBUG ON /tmp/x.log ", "200 OK DEBUGGING ON\n"},
      {"DEBUG OFF ", "200 OK DEBUGGING OFF\n"},
      {"QUIT", "210 OK QUIT\n", Pedido::Sair},
  };
  // A single reader serves every step, so each answer depends on what the earlier lines left in
  // it.
  LeitorProtocolo leitor;
  std::string resposta;
  size_t falas = 0;
  for (const Passo &p : passos) {
    // Steps whose expected reply is "" require lerLinha to leave resposta empty, not keep the
    // previous step's answer.
    EXPECT_EQ(lerLinha(leitor, p.linha, p.ocupado, resposta), p.pedido) << p.linha;
    EXPECT_EQ(resposta, p.resposta) << p.linha;
    // Only the accepted SPEAK is checked here. Its lines are joined with "\n", the leading doubled
    // dot is cut to one, and the trailing CR is dropped. The settings from the earlier SET are in
    // force.
    if (p.pedido == Pedido::Falar) {
      ++falas;
      EXPECT_EQ(leitor.mensagem.corpo, ".primeira\nsegunda");
      EXPECT_EQ(leitor.ajustes.rate, -50);
      EXPECT_EQ(leitor.ajustes.pontuacao, Pontuacao::Toda);
      EXPECT_EQ(leitor.ajustes.vozSintese, "difone");
    }
  }
  // The busy SPEAK and the blank one both end without Falar, so exactly one message reaches the
  // speaking side.
  EXPECT_EQ(falas, 1u);
  EXPECT_EQ(leitor.audioMetodo, "server");
  EXPECT_EQ(leitor.nivelLog, 5);
  // The refused SET left the settings as they were.
  EXPECT_EQ(leitor.ajustes.rate, -50);
  // pitch=7 came in the same SET block as the out-of-range rate=101. The whole block was refused,
  // so pitch kept its default 0.
  EXPECT_EQ(leitor.ajustes.pitch, 0);
}

// Until INIT arrives, every line is ignored: the reader stays in Inicio and gives no answer.
TEST(ModuloProtocolo, PrimeiraLinhaQueNaoEInit) {
  LeitorProtocolo leitor;
  std::string resposta;
  lerLinha(leitor, "SPEAK", false, resposta);
  EXPECT_EQ(leitor.estado, LeitorProtocolo::Estado::Inicio);
  EXPECT_EQ(resposta, "");
}

TEST(ModuloProtocolo, Ajustes) {
  struct Caso {
    const char *linha;
    bool aceito;
  } casos[] = {
      {"rate=-100", true},         {"rate=100", true},           {"rate=-101", false},
      {"pitch=abc", false},        {"volume=+20", true},         {"pitch_range=5", true},
      {"punctuation_mode=most", true}, {"punctuation_mode=loud", false}, {"spelling_mode=on", true},
      {"spelling_mode=1", false},  {"cap_let_recogn=icon", true}, {"cap_let_recogn=pitch", true},
      {"language=NULL", true},     {"voice=child_female", true}, {"voice_type=MALE1", true},
      {"sem sinal de igual", false}, {"=1", false},
  };
  // Each line goes to fresh settings, so one case never affects another. rate accepts -100 to 100,
  // so -101 is refused. A line without '=' or with an empty name is refused.
  for (const Caso &c : casos) {
    Ajustes a;
    EXPECT_EQ(aplicarAjuste(a, c.linha), c.aceito) << c.linha;
  }
  Ajustes a;
  // The value NULL clears the synthesis voice to an empty name instead of storing the word.
  ASSERT_TRUE(aplicarAjuste(a, "synthesis_voice=NULL"));
  EXPECT_EQ(a.vozSintese, "");
}

// Markup is said as its text, never as markup; marks, pauses, spelled runs
// and prosody come out in order.
TEST(ModuloSsml, Trechos) {
  struct Caso {
    const char *ssml;
    std::vector<std::string> esperado;
  } casos[] = {
      {"texto sem marcas", {"texto sem marcas"}},
      {"<speak>Oi.<mark name=\"__spd_0\"/> Tchau.</speak>", {"Oi.", "#__spd_0", " Tchau."}},
      {"<speak>a<break time=\"1.5s\"/>b<break strength='weak'/>c<break time=\"99s\"/></speak>",
       {"a", "_1500", "b", "_200", "c", "_10000"}},
      {"<speak>A &lt;b&gt; &amp; &quot;c&apos; &#233;&#xe7; &bogus; &</speak>", {"A <b> & \"c' \xc3\xa9\xc3\xa7 &bogus; &"}},
      {"<speak><foo bar=\"x > y\">dentro</foo><!-- nada --><?xml x?></speak>", {"dentro"}},
      {"<speak>soletre <say-as interpret-as=\"characters\">ab</say-as> fim</speak>", {"soletre ", "*ab", " fim"}},
      {"<speak><sub alias=\"quilo\">kg</sub><desc>nunca</desc></speak>", {"quilo"}},
      {"<speak>sem fim <break", {"sem fim "}},
      {"<speak><mark name=''/>x</speak>", {"x"}},
  };
  // Each part is flattened by kind: plain text as is, a spelled run with '*', a mark with '#', and
  // a pause with '_' and milliseconds. The cases expect "1.5s" to become 1500, strength weak 200,
  // 99s to be capped at 10000, an empty mark name to yield nothing, and an unclosed tag to be
  // dropped.
  for (const Caso &c : casos) {
    std::vector<std::string> obtido;
    for (const Trecho &t : lerSsml(c.ssml)) {
      switch (t.tipo) {
        case TrechoTipo::Texto: obtido.push_back(t.texto); break;
        case TrechoTipo::Soletrado: obtido.push_back("*" + t.texto); break;
        case TrechoTipo::Marca: obtido.push_back("#" + t.texto); break;
        case TrechoTipo::Pausa: obtido.push_back("_" + std::to_string(t.ms)); break;
      }
    }
    EXPECT_EQ(obtido, c.esperado) << c.ssml;
  }
}

TEST(ModuloSsml, Prosodia) {
  std::vector<Trecho> t = lerSsml(
      "<speak>a<prosody rate=\"200%\" volume=\"soft\">b<prosody rate=\"x-slow\" pitch=\"+50%\">c</prosody>d</prosody>e</speak>");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_DOUBLE_EQ(t[0].prosodia.rate, 1.0);
  EXPECT_DOUBLE_EQ(t[1].prosodia.rate, 2.0);
  EXPECT_DOUBLE_EQ(t[1].prosodia.volume, 0.5);
  EXPECT_DOUBLE_EQ(t[2].prosodia.rate, 1.0);
  EXPECT_DOUBLE_EQ(t[2].prosodia.pitch, 1.5);
  // After the inner prosody closes, "d" is back at the outer element's 2.0, and "e" is at 1.0
  // after the outer one closes. Prosody is therefore undone element by element.
  EXPECT_DOUBLE_EQ(t[3].prosodia.rate, 2.0);
  EXPECT_DOUBLE_EQ(t[4].prosodia.rate, 1.0);
  struct Caso {
    const char *atributo, *valor;
    double fator;
  } casos[] = {{"rate", "fast", 1.4},   {"rate", "+50%", 1.5}, {"rate", "-90%", 0.25},
               {"rate", "lixo", 1.0},   {"pitch", "x-high", 1.3}, {"volume", "silent", 0.0},
               {"volume", "+0dB", 1.0}, {"rate", "1e400%", 1.0}};
  // "+50%" gives 1.5, but "-90%" gives 0.25, not 0.1. An unreadable or overflowing value such as
  // "lixo" or "1e400%" gives the neutral 1.0.
  for (const Caso &c : casos) EXPECT_NEAR(fatorProsodia(c.atributo, c.valor), c.fator, 1e-9) << c.valor;
}

// A message in pieces: cut where a sentence or a long clause ends, with the
// settings' punctuation, spelling and capitals.
TEST(ModuloPedacos, Mensagens) {
  // Each variant differs from the default settings in one field only.
  Ajustes toda, alguma, soletrar, capital;
  toda.pontuacao = Pontuacao::Toda;
  alguma.pontuacao = Pontuacao::Alguma;
  soletrar.soletrar = true;
  capital.maiusculas = Maiusculas::Soletrar;
  Ajustes icone;
  icone.maiusculas = Maiusculas::Icone;
  struct Caso {
    std::string corpo;
    Ajustes ajustes;
    TipoMensagem tipo;
    std::vector<std::string> esperado;
  } casos[] = {
      {"<speak>Bom dia. Tudo bem?<mark name=\"m\"/> Sim, tudo.</speak>", {}, TipoMensagem::Fala,
       {"Bom dia.", " Tudo bem?", "#m", " Sim, tudo."}},
      {"Curta, frase. Uma frase longa o bastante para o corte, cortada na vírgula, aqui", {}, TipoMensagem::Fala,
       {"Curta, frase.", " Uma frase longa o bastante para o corte,", " cortada na vírgula, aqui"}},
      {"a@b, c.", alguma, TipoMensagem::Fala, {"a arroba b, c."}},
      {"a@b, c", toda, TipoMensagem::Fala, {"a arroba b vírgula  c"}},
      {"Ab1", soletrar, TipoMensagem::Fala, {"á", "bê", "um"}},
      {"B", capital, TipoMensagem::Caractere, {"bê maiúsculo"}},
      {"B", icone, TipoMensagem::Caractere, {"!bipe", "bê"}},
      {"space", {}, TipoMensagem::Caractere, {"espaço"}},
      {"shift_a", {}, TipoMensagem::Tecla, {"shift á"}},
      {"kp-enter", {}, TipoMensagem::Tecla, {"enter do teclado numérico"}},
      {"_", {}, TipoMensagem::Tecla, {"sublinhado"}},
      {"control_alt_delete", {}, TipoMensagem::Tecla, {"control alt delete"}},
      {"message", {}, TipoMensagem::Icone, {"!bipe", "message"}},
      {"bom \xff\xfe dia\xc3", {}, TipoMensagem::Fala, {"bom    dia "}},
  };
  // Worked cases: in "bom \xff\xfe dia\xc3", the two unreadable bytes and the cut-off final
  // sequence each become a blank. That gives "bom" plus four blanks. With full punctuation, the
  // comma in "a@b, c" is said as "vírgula", with a blank on each side of it.
  for (const Caso &c : casos) EXPECT_EQ(falar(c.corpo, c.ajustes, c.tipo), c.esperado) << c.corpo;
}

// A megabyte without a sentence end: pieces of bounded size that together
// hold every word.
TEST(ModuloPedacos, MensagemEnorme) {
  std::string palavra = "palavra ";
  std::string corpo;
  while (corpo.size() < (1u << 20)) corpo += palavra;
  // The final 5000 bytes have no blank to cut at, so the pieces must still be cut inside that
  // word.
  corpo += std::string(5000, 'x');  // and a word with no blank in it
  std::vector<Pedaco> pedacos = pedacosDaMensagem({TipoMensagem::Fala, corpo}, {});
  std::string junto;
  for (const Pedaco &p : pedacos) {
    ASSERT_EQ(p.tipo, PedacoTipo::Fala);
    // A piece may exceed PEDACO_MAXIMO by up to 100 bytes. The joined text must still equal the
    // body exactly, so cutting neither drops nor changes a byte.
    ASSERT_LE(p.texto.size(), PEDACO_MAXIMO + 100);
    junto += p.texto;
  }
  EXPECT_EQ(junto, corpo);
}

// The audio event's data never holds a line end: 0x0A and 0x7D are escaped
// and come back as they were.
TEST(ModuloAudio, EventoEscapado) {
  // In little-endian, these samples put 0x0A and 0x7D bytes both in pairs and next to other bytes,
  // so every escape path is exercised.
  const int16_t amostras[] = {0x0A0A, 0x7D7D, 0x2A0A, 0, -1, 0x7D00};
  std::string e = eventoAudio(amostras, 6, 22050);
  const std::string cabeca =
      "705-bits=16\n705-num_channels=1\n705-sample_rate=22050\n705-num_samples=6\n705-big_endian=0\n705-AUDIO";
  ASSERT_EQ(e.compare(0, cabeca.size(), cabeca), 0) << e;
  // A NUL separates the "705-AUDIO" header line from the escaped sample bytes.
  ASSERT_EQ(e[cabeca.size()], '\0');
  const std::string fim = "\n705 AUDIO\n";
  ASSERT_EQ(e.compare(e.size() - fim.size(), fim.size(), fim), 0);
  // The data is what lies between that NUL and the closing "\n705 AUDIO\n".
  std::string dados = e.substr(cabeca.size() + 1, e.size() - cabeca.size() - 1 - fim.size());
  EXPECT_EQ(dados.find('\n'), std::string::npos);
  std::string volta = desfazerEscape(dados);
  // Undoing the escape must give back exactly the 12 bytes of the six samples.
  ASSERT_EQ(volta.size(), sizeof amostras);
  EXPECT_EQ(std::memcmp(volta.data(), amostras, sizeof amostras), 0);
}

// Our voices speak Brazilian Portuguese: a list asked for another language
// (later servers' LIST VOICES <language>) is empty.
TEST(ModuloProtocolo, IdiomaDasVozes) {
  struct Caso {
    const char *idioma;
    bool nosso;
  } casos[] = {{"pt", true}, {"pt-BR", true}, {"PT_br", true}, {"pt-PT", true},
               {"en-US", false}, {"ptx", false}, {"p", false}, {"", false}};
  // "pt" counts with or without a region after '-' or '_', in any case. "ptx", "p" and an empty
  // name do not count.
  for (const Caso &c : casos) EXPECT_EQ(falamoOIdioma(c.idioma), c.nosso) << c.idioma;
  LeitorProtocolo leitor;
  // The state is set directly so that LIST VOICES is taken without an INIT first.
  leitor.estado = LeitorProtocolo::Estado::Comando;
  std::string resposta;
  // Only the first word after LIST VOICES is kept as the language. A later bare LIST VOICES clears
  // it back to "".
  EXPECT_EQ(lerLinha(leitor, "LIST VOICES en variante", false, resposta), Pedido::Vozes);
  EXPECT_EQ(leitor.idiomaDaLista, "en");
  EXPECT_EQ(lerLinha(leitor, "LIST VOICES", false, resposta), Pedido::Vozes);
  EXPECT_EQ(leitor.idiomaDaLista, "");
}
