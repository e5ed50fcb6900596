// speech-dispatcher's output-module protocol, the reading side: the lines
// the server writes on standard input, taken one at a time, turned into the
// replies to write back and the requests the module acts on. Holds no
// sound and writes nothing itself, so that every line can be tried on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class Pontuacao { Nenhuma, Alguma, Maioria, Toda };
enum class Maiusculas { Nada, Soletrar, Icone, Tom };

// One message's settings, as the last SET left them (−100..100, 0 the
// voice's own; volume 100 normal).
struct Ajustes {
  int rate = 0, pitch = 0, pitchRange = 0, volume = 100;
  Pontuacao pontuacao = Pontuacao::Nenhuma;
  bool soletrar = false;
  Maiusculas maiusculas = Maiusculas::Nada;
  std::string tipoVoz = "male1";
  std::string idioma = "pt-BR";
  std::string vozSintese;  // a name of the voice list; "" for none
};

// What the line asks of the module.
enum class Pedido {
  Nada,      // the reply (maybe none) is all
  Falar,     // a message to speak: mensagem.tipo and .corpo
  Parar,     // STOP: never answered
  Pausar,    // PAUSE: never answered
  Vozes,     // LIST VOICES: the module writes the list
  Audio,     // the end of AUDIO: the module answers for audioMetodo
  Sair,      // QUIT: the reply said, then exit
};

enum class TipoMensagem { Fala, Caractere, Tecla, Icone };

struct Mensagem {
  TipoMensagem tipo = TipoMensagem::Fala;
  std::string corpo;  // as sent (escaping undone), UTF-8 in principle
};

// The state of the reading side: where in an exchange the next line falls.
struct LeitorProtocolo {
  enum class Estado { Inicio, Comando, Ajustes, Audio, Nivel, Corpo } estado = Estado::Inicio;
  TipoMensagem corpoTipo = TipoMensagem::Fala;
  std::string corpo;
  size_t linhasCorpo = 0;
  bool erroAjuste = false;  // a bad line in this SET: its answer at the '.'
  Ajustes novos;            // being received
  Ajustes ajustes;          // the last SET's, for the next message
  std::string audioMetodo;  // audio_output_method of the last AUDIO
  std::string audioPulse;   // its audio_pulse_device ("" for the default)
  int nivelLog = 3;
  bool depurar = false;
  std::string arquivoDepuracao;
  std::string idiomaDaLista;  // LIST VOICES <language> (later servers): "" for all
  Mensagem mensagem;  // Falar: the message just received
};

// Takes one line (without its LF; a CR before it is dropped here) and
// returns the request; resposta is what to write back, whole lines each
// ending in LF, maybe empty. `ocupado`: a message is being spoken, so a new
// one is refused. After INIT the module answers itself (it knows whether the
// voices loaded): Inicio hands back Pedido::Nada with an empty reply and
// estado Comando when the line was INIT; any other first line is a failure
// the caller ends on (estado stays Inicio).
Pedido lerLinha(LeitorProtocolo &leitor, std::string_view linha, bool ocupado, std::string &resposta);

// Whether our voices speak the language ("pt", "pt-BR", "pt_br"...).
bool falamoOIdioma(std::string_view idioma);

// The settings line name=value applied to ajustes; false for a name or
// value the module does not take.
bool aplicarAjuste(Ajustes &ajustes, std::string_view linha);
