/*
 * Reads the server's protocol one line at a time through a state machine kept in LeitorProtocolo.
 * INIT must come first; then SET, AUDIO, LOGLEVEL and the four message commands open blocks of
 * lines that end at a lone ".". lerLinha returns a Pedido naming what the caller must act on and
 * leaves in resposta any reply the caller writes. Settings are gathered into a copy and take
 * effect only when the whole block is valid.
 */
#include "protocolo.h"

#include <charconv>

namespace {

bool inteiro(std::string_view v, int &n) {
  // from_chars rejects a leading '+', so it is removed first. The whole string must parse: "+50"
  // gives 50, while "5x", "" and out-of-range values fail.
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  auto [fim, erro] = std::from_chars(v.data(), v.data() + v.size(), n);
  return erro == std::errc() && fim == v.data() + v.size();
}

bool faixa(std::string_view v, int &destino) {
  int n;
  // On failure the destination keeps its old value, e.g. rate=150 leaves rate unchanged and
  // returns false.
  if (!inteiro(v, n) || n < -100 || n > 100) return false;
  destino = n;
  return true;
}

}  // namespace

bool falamoOIdioma(std::string_view idioma) {
  if (idioma.size() < 2) return false;
  // Accepts "pt", "PT", "pt-BR" or "pt_br" in any case of the two letters. It rejects "p" and
  // "pto".
  bool pt = (idioma[0] == 'p' || idioma[0] == 'P') && (idioma[1] == 't' || idioma[1] == 'T');
  return pt && (idioma.size() == 2 || idioma[2] == '-' || idioma[2] == '_');
}

bool aplicarAjuste(Ajustes &a, std::string_view linha) {
  // Splits at the first '=', so a value may itself contain '='. A line with no '=' is invalid.
  size_t igual = linha.find('=');
  if (igual == std::string_view::npos) return false;
  std::string_view nome = linha.substr(0, igual), valor = linha.substr(igual + 1);
  if (nome == "rate") return faixa(valor, a.rate);
  if (nome == "pitch") return faixa(valor, a.pitch);
  if (nome == "pitch_range") return faixa(valor, a.pitchRange);
  if (nome == "volume") return faixa(valor, a.volume);
  if (nome == "punctuation_mode") {
    if (valor == "none") a.pontuacao = Pontuacao::Nenhuma;
    else if (valor == "some") a.pontuacao = Pontuacao::Alguma;
    else if (valor == "most") a.pontuacao = Pontuacao::Maioria;
    else if (valor == "all") a.pontuacao = Pontuacao::Toda;
    else return false;
    return true;
  }
  if (nome == "spelling_mode") {
    if (valor != "on" && valor != "off") return false;
    a.soletrar = valor == "on";
    return true;
  }
  if (nome == "cap_let_recogn") {
    if (valor == "none") a.maiusculas = Maiusculas::Nada;
    else if (valor == "spell") a.maiusculas = Maiusculas::Soletrar;
    else if (valor == "icon") a.maiusculas = Maiusculas::Icone;
    else if (valor == "pitch") a.maiusculas = Maiusculas::Tom;
    else return false;
    return true;
  }
  if (nome == "voice") return a.tipoVoz = std::string(valor), true;
  // "NULL" from the server means unset and is stored as empty, which listaDeVozes and
  // vozDaMensagem treat as no choice.
  if (nome == "language") return a.idioma = valor == "NULL" ? "" : std::string(valor), true;
  if (nome == "synthesis_voice") return a.vozSintese = valor == "NULL" ? "" : std::string(valor), true;
  // Settings of later servers (voice_type...) are taken and left unused: a
  // refusal would drop the message.
  return !nome.empty();
}

Pedido lerLinha(LeitorProtocolo &l, std::string_view linha, bool ocupado, std::string &resposta) {
  using Estado = LeitorProtocolo::Estado;
  resposta.clear();
  // Tolerates CRLF line ends.
  if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
  switch (l.estado) {
    case Estado::Inicio:
      // Any other first line keeps the reader in Inicio; the caller sees that state and gives up.
      if (linha == "INIT") l.estado = Estado::Comando;
      return Pedido::Nada;
    case Estado::Ajustes:
      if (linha == ".") {
        l.estado = Estado::Comando;
        // A single bad line rejects the whole block: ajustes stays untouched and the reply is 303.
        if (l.erroAjuste) {
          resposta = "303 ERROR INVALID PARAMETER OR VALUE\n";
        } else {
          l.ajustes = l.novos;
          resposta = "203 OK SETTINGS RECEIVED\n";
        }
      } else if (!aplicarAjuste(l.novos, linha)) {
        l.erroAjuste = true;
      }
      return Pedido::Nada;
    case Estado::Audio:
      if (linha == ".") {
        l.estado = Estado::Comando;
        return Pedido::Audio;
      }
      if (linha.substr(0, 20) == "audio_output_method=") l.audioMetodo = std::string(linha.substr(20));
      if (linha.substr(0, 19) == "audio_pulse_device=") {
        std::string_view d = linha.substr(19);
        // "NULL" and "default" both become empty, i.e. the default PulseAudio device.
        l.audioPulse = d == "NULL" || d == "default" ? "" : std::string(d);
      }
      return Pedido::Nada;
    case Estado::Nivel:
      if (linha == ".") {
        l.estado = Estado::Comando;
        resposta = "203 OK LOGLEVEL SET\n";
      } else if (linha.substr(0, 10) == "log_level=") {
        int n;
        // An unparsable level is ignored, and the block still answers 203.
        if (inteiro(linha.substr(10), n)) l.nivelLog = n;
      }
      return Pedido::Nada;
    case Estado::Corpo:
      if (linha == ".") {
        l.estado = Estado::Comando;
        bool vazio = l.corpo.find_first_not_of(" \t\r\n") == std::string::npos;
        // The line count is checked before emptiness, so a two-line CHAR answers 305 even when it
        // is blank.
        if (l.corpoTipo != TipoMensagem::Fala && l.linhasCorpo > 1) {
          resposta = "305 DATA MORE THAN ONE LINE\n";
        } else if (vazio || ocupado) {
          resposta = "301 ERROR CANT SPEAK\n";
        } else {
          l.mensagem.tipo = l.corpoTipo;
          l.mensagem.corpo = std::move(l.corpo);
          // The moved-from string is cleared so the next body starts empty.
          l.corpo.clear();
          return Pedido::Falar;  // the module answers 200 once it has taken it
        }
        l.corpo.clear();
        return Pedido::Nada;
      }
      // Undoes the server's dot-stuffing: "..x" arrives as ".x", and a lone "." never reaches
      // here.
      if (!linha.empty() && linha[0] == '.') linha.remove_prefix(1);  // the server's doubled dot
      // Lines are joined with '\n': one before every line but the first.
      if (l.linhasCorpo++ > 0) l.corpo += '\n';
      l.corpo.append(linha);
      return Pedido::Nada;
    case Estado::Comando:
      break;
  }
  auto corpo = [&](TipoMensagem tipo) {
    l.estado = Estado::Corpo;
    l.corpoTipo = tipo;
    l.corpo.clear();
    l.linhasCorpo = 0;
    resposta = "202 OK RECEIVING MESSAGE\n";
    return Pedido::Nada;
  };
  if (linha == "SPEAK") return corpo(TipoMensagem::Fala);
  if (linha == "CHAR") return corpo(TipoMensagem::Caractere);
  if (linha == "KEY") return corpo(TipoMensagem::Tecla);
  if (linha == "SOUND_ICON") return corpo(TipoMensagem::Icone);
  // STOP and PAUSE set no reply; the player later answers with the 703 or 704 event.
  if (linha == "STOP") return Pedido::Parar;
  if (linha == "PAUSE") return Pedido::Pausar;
  if (linha == "SET") {
    l.estado = Estado::Ajustes;
    l.novos = l.ajustes;
    l.erroAjuste = false;
    resposta = "203 OK RECEIVING SETTINGS\n";
    return Pedido::Nada;
  }
  if (linha == "AUDIO") {
    l.estado = Estado::Audio;
    l.audioMetodo.clear();
    l.audioPulse.clear();
    resposta = "207 OK RECEIVING AUDIO SETTINGS\n";
    return Pedido::Nada;
  }
  if (linha == "LOGLEVEL") {
    l.estado = Estado::Nivel;
    resposta = "207 OK RECEIVING LOGLEVEL SETTINGS\n";
    return Pedido::Nada;
  }
  if (linha.substr(0, 11) == "LIST VOICES") {
    std::string_view resto = linha.substr(11);
    while (!resto.empty() && resto.front() == ' ') resto.remove_prefix(1);
    // Takes the first word after the command as the language, e.g. "LIST VOICES pt-BR x" gives
    // "pt-BR". A bare command gives "", which lists every voice.
    l.idiomaDaLista = std::string(resto.substr(0, resto.find(' ')));
    return Pedido::Vozes;
  }
  if (linha.substr(0, 9) == "DEBUG ON ") {
    l.depurar = true;
    std::string_view arquivo = linha.substr(9);
    while (!arquivo.empty() && arquivo.back() == ' ') arquivo.remove_suffix(1);
    l.arquivoDepuracao = std::string(arquivo);
    resposta = "200 OK DEBUGGING ON\n";
    return Pedido::Nada;
  }
  if (linha.substr(0, 9) == "DEBUG OFF") {
    l.depurar = false;
    resposta = "200 OK DEBUGGING OFF\n";
    return Pedido::Nada;
  }
  if (linha == "QUIT") {
    resposta = "210 OK QUIT\n";
    return Pedido::Sair;
  }
  // Any unmatched command, including one written in lowercase, gets 300 and leaves the state at
  // Comando.
  resposta = "300 ERR UNKNOWN COMMAND\n";
  return Pedido::Nada;
}
