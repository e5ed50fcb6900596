// sd_kalevo: speech-dispatcher's output module for our voices. It speaks
// the module protocol on standard input and output (stderr is its log):
// the main thread reads the server's lines and answers them, a speech
// thread says the message and sends its sound to the server (the server
// plays it, as with the stock eSpeak NG module), so that STOP is read while
// speech is made.
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "klguarda.h"
#include "pedacos.h"
#include "protocolo.h"
#include "saida.h"
#include "saida_audio.h"
#include "vozes.h"

const Voz *const VOZES[VOZES_QUANTIDADE] = {&vozOrvia, &vozDifone};

void escreverNoServidor(const std::string &texto);

namespace {

// What the speech thread hands the player: sound, a mark, or the message's
// end; each tagged with its message, so that what a stopped message left
// behind is dropped.
struct Item {
  enum class Tipo { Som, Marca, Fim } tipo;
  unsigned mensagem;
  std::vector<int16_t> amostras;
  uint32_t taxa = 0;
  std::string marca;
};

// Seconds of sound made ahead of what is played: a long text is not made
// whole into memory.
constexpr double ADIANTE_SEGUNDOS = 4.0;

struct Modulo {
  std::mutex saida;  // a reply or an event is written whole
  std::mutex estado;
  std::condition_variable acordarFala, acordarToque, espacoLivre;
  bool ativo = false;  // a message accepted and its last event not yet sent
  bool temMensagem = false;
  unsigned numero = 0;  // of the current message
  Mensagem mensagem;
  Ajustes ajustes;
  std::deque<Item> fila;
  double filaSegundos = 0;
  std::atomic<bool> parar{false}, pausar{false};
  std::atomic<unsigned> numeroAtivo{0};  // numero, for the speech thread's checks
  bool carregada[VOZES_QUANTIDADE] = {};
  const SaidaSom *som = &saidaServidor;
  size_t vozPadrao = 0;  // DefaultVoice of the configuration
  int nivelLog = 3;
  uint32_t taxaAPreparar = 0;  // the device to ready for the message begun (0: none)
};

Modulo modulo;

void escreverTudo(const char *dados, size_t n) {
  while (n > 0) {
    ssize_t feito = ::write(STDOUT_FILENO, dados, n);
    if (feito < 0 && errno == EINTR) continue;
    if (feito <= 0) {
      // The server is gone: nobody is left to speak for.
      std::fprintf(stderr, "sd_kalevo: o speech-dispatcher fechou a sa\xc3\xad" "da (%s)\n", std::strerror(errno));
      std::_Exit(1);
    }
    dados += feito;
    n -= static_cast<size_t>(feito);
  }
}

void log(int nivel, const std::string &texto) {
  if (nivel > modulo.nivelLog) return;
  std::string linha = "sd_kalevo: " + texto + "\n";
  std::fwrite(linha.data(), 1, linha.size(), stderr);
  std::fflush(stderr);
}

// The voice for the message: the one chosen by name, else by voice type.
const Voz &vozDaMensagem(const Ajustes &a) {
  for (size_t i = 0; i < VOZES_QUANTIDADE; ++i)
    if (modulo.carregada[i] && a.vozSintese == VOZES[i]->nome) return *VOZES[i];
  bool segunda = a.tipoVoz == "male2" || a.tipoVoz == "female2" || a.tipoVoz == "child_male";
  size_t preferida = segunda ? 1 - modulo.vozPadrao : modulo.vozPadrao;
  if (modulo.carregada[preferida]) return *VOZES[preferida];
  return modulo.carregada[0] ? *VOZES[0] : *VOZES[1];
}

// Whether the message is to stop being made: stopped, or no longer the current one.
bool pararPedido(unsigned mensagem) { return modulo.parar || mensagem != modulo.numeroAtivo; }

// Hands an item to the player, waiting while enough is ahead of it.
void entregar(Item item) {
  std::unique_lock<std::mutex> trava(modulo.estado);
  double segundos = item.taxa ? static_cast<double>(item.amostras.size()) / item.taxa : 0;
  unsigned n = item.mensagem;
  modulo.espacoLivre.wait(trava, [n] { return modulo.filaSegundos < ADIANTE_SEGUNDOS || pararPedido(n); });
  if (pararPedido(n) && item.tipo != Item::Tipo::Fim) return;
  modulo.filaSegundos += segundos;
  modulo.fila.push_back(std::move(item));
  modulo.acordarToque.notify_one();
}

// The speech thread's sound of one message, in blocks.
struct Producao {
  unsigned mensagem;
  uint32_t taxa = 16000;
  double ganho = 1.0;
  std::vector<int16_t> bloco;
  bool primeiro = true;
};

void enviarBloco(Producao &p) {
  if (p.bloco.empty()) return;
  entregar({Item::Tipo::Som, p.mensagem, std::move(p.bloco), p.taxa, ""});
  p.bloco.clear();
  p.primeiro = false;
}

bool receber(void *contexto, const int16_t *amostras, size_t n) {
  Producao &p = *static_cast<Producao *>(contexto);
  if (pararPedido(p.mensagem)) return false;
  for (size_t i = 0; i < n; ++i) {
    double v = amostras[i] * p.ganho;
    p.bloco.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    // The first block small, for the first sound; then the stock size.
    if (p.bloco.size() >= (p.primeiro ? AUDIO_PRIMEIRO_BLOCO : AUDIO_BLOCO)) {
      enviarBloco(p);
      if (pararPedido(p.mensagem)) return false;
    }
  }
  return true;
}

// Makes the message's sound and marks, for the player.
void produzir(unsigned numero, const Mensagem &mensagem, const Ajustes &a) {
  Producao p{numero, 16000, 1.0, {}, true};
  const Voz &voz = vozDaMensagem(a);
  std::vector<Pedaco> pedacos = pedacosDaMensagem(mensagem, a);
  // rate: a third of the pace to three times it; the diphone voice, played
  // faster or slower, half to twice.
  double velocidade = &voz == &vozDifone ? std::pow(2.0, a.rate / 100.0) : std::pow(3.0, a.rate / 100.0);
  double tom = std::pow(2.0, a.pitch / 100.0);
  double faixa = std::pow(2.0, a.pitchRange / 100.0);  // half the width to twice it
  double volume = (a.volume + 100) / 200.0;
  for (const Pedaco &pedaco : pedacos) {
    if (pararPedido(numero)) break;
    Entonacao ent{velocidade * pedaco.prosodia.rate, tom * pedaco.prosodia.pitch, faixa};
    uint32_t taxa = voz.taxa(ent);
    if (&pedaco == &pedacos.front()) {
      // The player readies the device while this piece is made.
      std::lock_guard<std::mutex> trava(modulo.estado);
      modulo.taxaAPreparar = taxa;
      modulo.acordarToque.notify_one();
    }
    if (taxa != p.taxa) enviarBloco(p), p.taxa = taxa;
    p.ganho = volume * pedaco.prosodia.volume;
    switch (pedaco.tipo) {
      case PedacoTipo::Fala:
        if (!voz.falar(pedaco.texto, ent, {receber, &p})) log(2, "a voz " + std::string(voz.nome) + " falhou num trecho");
        enviarBloco(p);  // each piece goes out as soon as it is made
        break;
      case PedacoTipo::Silencio: {
        std::vector<int16_t> zeros(static_cast<size_t>(pedaco.ms) * p.taxa / 1000, 0);
        receber(&p, zeros.data(), zeros.size());
        break;
      }
      case PedacoTipo::Bipe: {
        std::vector<int16_t> bipe = tomDeAviso(p.taxa, pedaco.ms);
        receber(&p, bipe.data(), bipe.size());
        break;
      }
      case PedacoTipo::Marca:
        enviarBloco(p);
        entregar({Item::Tipo::Marca, numero, {}, 0, pedaco.texto});
        break;
    }
  }
  enviarBloco(p);
  entregar({Item::Tipo::Fim, numero, {}, 0, ""});
}

void fala() {
  for (;;) {
    Mensagem mensagem;
    Ajustes ajustes;
    unsigned numero;
    {
      std::unique_lock<std::mutex> trava(modulo.estado);
      modulo.acordarFala.wait(trava, [] { return modulo.temMensagem; });
      modulo.temMensagem = false;
      mensagem = std::move(modulo.mensagem);
      ajustes = modulo.ajustes;
      numero = modulo.numero;
    }
    try {
      produzir(numero, mensagem, ajustes);
    } catch (const std::exception &e) {
      log(1, std::string("falha ao falar: ") + e.what());
      entregar({Item::Tipo::Fim, numero, {}, 0, ""});
    }
  }
}

// The player: plays the items in order and sends the message's events as
// they are heard; ends the message with exactly one final event.
void toque() {
  enum class Fim { Nenhum, Terminou, Parou, Pausou };
  unsigned atual = 0;
  bool comecou = false;
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> trava(modulo.estado);
      modulo.acordarToque.wait(trava, [] {
        return !modulo.fila.empty() || (modulo.ativo && modulo.parar) || modulo.taxaAPreparar != 0;
      });
      if (uint32_t taxa = std::exchange(modulo.taxaAPreparar, 0); taxa != 0 && modulo.fila.empty() && !modulo.parar) {
        trava.unlock();
        modulo.som->preparar(taxa);
        continue;
      }
      if (modulo.fila.empty() && !(modulo.ativo && modulo.parar)) continue;
      if (modulo.fila.empty()) {
        item = {Item::Tipo::Fim, modulo.numero, {}, 0, ""};  // stopped before any sound
      } else {
        item = std::move(modulo.fila.front());
        modulo.fila.pop_front();
        if (item.taxa) modulo.filaSegundos -= static_cast<double>(item.amostras.size()) / item.taxa;
        if (modulo.filaSegundos < 0 || modulo.fila.empty()) modulo.filaSegundos = std::max(0.0, modulo.filaSegundos);
        modulo.espacoLivre.notify_one();
      }
      if (!modulo.ativo || item.mensagem != modulo.numero) continue;  // left by a finished message
    }
    if (item.mensagem != atual) atual = item.mensagem, comecou = false;
    if (!comecou) {
      escreverNoServidor("701 BEGIN\n");
      comecou = true;
    }
    Fim fim = Fim::Nenhum;
    if (modulo.parar) {
      fim = Fim::Parou;
    } else if (item.tipo == Item::Tipo::Som) {
      if (!modulo.som->tocar(item.amostras.data(), item.amostras.size(), item.taxa, modulo.parar)) fim = Fim::Parou;
    } else if (item.tipo == Item::Tipo::Marca) {
      if (!modulo.som->esperarOuvido(modulo.parar)) {
        fim = Fim::Parou;
      } else {
        escreverNoServidor("700-" + item.marca + "\n700 INDEX MARK\n");
        if (modulo.pausar && item.marca.rfind("__spd_", 0) == 0) fim = Fim::Pausou;
      }
    } else {
      bool ouvido = modulo.som->esperarOuvido(modulo.parar);
      // A PAUSE with no mark of the server's left behaves as STOP.
      fim = ouvido && !modulo.pausar ? Fim::Terminou : Fim::Parou;
    }
    if (fim == Fim::Nenhum) continue;
    if (fim != Fim::Terminou) modulo.som->descartar();
    std::lock_guard<std::mutex> trava(modulo.estado);
    // The speech thread stops making this message; what it left is dropped.
    modulo.parar = true;
    modulo.espacoLivre.notify_all();
    if (!modulo.ativo) continue;  // QUIT ended it
    modulo.ativo = false;
    escreverNoServidor(fim == Fim::Terminou ? "702 END\n" : fim == Fim::Pausou ? "704 PAUSE\n" : "703 STOP\n");
  }
}

// The server's offer to play the sound is refused when PulseAudio answers
// here: the module plays it itself and silences it at once on STOP (the
// server's playing keeps a tenth of a second and more after a cancel). Any
// other method is taken (refusing it would drop the module), and played
// through PulseAudio when it answers, else through the server.
std::string respostaAudio(const LeitorProtocolo &leitor) {
  std::string erro;
  bool pulse = abrirPulse(leitor.audioPulse, erro);
  if (leitor.audioMetodo == "server") {
    if (pulse) {
      log(3, "o som vai pelo PulseAudio, n\xc3\xa3o pelo servidor");
      return "300-sd_kalevo toca o som pelo PulseAudio\n300 MODULE ERROR\n";
    }
    log(2, "PulseAudio: " + erro + "; o som vai pelo servidor");
    modulo.som = &saidaServidor;
    return "203 OK AUDIO INITIALIZED\n";
  }
  modulo.som = pulse ? &saidaPulse : &saidaServidor;
  if (!pulse) log(1, "PulseAudio: " + erro + "; o som vai pelo servidor");
  return "203 OK AUDIO INITIALIZED\n";
}

// The voices of the language asked (every one when none is): all of ours
// speak Brazilian Portuguese, so another language has none.
std::string listaDeVozes(const std::string &idioma) {
  std::string lista;
  bool nossa = idioma.empty() || falamoOIdioma(idioma);
  for (size_t i = 0; i < VOZES_QUANTIDADE; ++i)
    if (modulo.carregada[i] && nossa)
      lista += std::string("200-") + VOZES[i]->nome + '\t' + VOZES[i]->idioma + '\t' + VOZES[i]->variante + '\n';
  return lista + "200 OK VOICE LIST SENT\n";
}

// INIT: the voices loaded now, once.
bool iniciar(std::string &resposta) {
  int carregadas = 0;
  std::string erros;
  for (size_t i = 0; i < VOZES_QUANTIDADE; ++i) {
    std::string erro;
    modulo.carregada[i] = VOZES[i]->iniciar(erro);
    if (modulo.carregada[i]) ++carregadas;
    else log(1, std::string("a voz ") + VOZES[i]->nome + " n\xc3\xa3o carregou: " + erro),
         erros += std::string(erros.empty() ? "" : "; ") + VOZES[i]->nome + ": " + erro;
  }
  for (char &c : erros)
    if (c == '\n' || c == '\r') c = ' ';
  if (carregadas == 0) {
    resposta = "399-sd_kalevo: nenhuma voz carregou: " + erros + "\n399 ERR CANT INIT MODULE\n";
    return false;
  }
  // A first word said now, into nothing: the voice's data and code are
  // paged in here, not under the first message a user waits for.
  DestinoAmostras descartar{[](void *, const int16_t *, size_t) { return true; }, nullptr};
  for (size_t i = 0; i < VOZES_QUANTIDADE; ++i)
    if (modulo.carregada[i]) VOZES[i]->falar("Ol\xe1.", Entonacao{}, descartar);
  resposta = "299-sd_kalevo: " + std::to_string(carregadas) + " vozes\n299 OK LOADED SUCCESSFULLY\n";
  return true;
}

// The configuration file (may be missing): DefaultVoice "name".
void lerConfiguracao(const char *caminho) {
  std::FILE *arquivo = caminho ? std::fopen(caminho, "r") : nullptr;
  if (!arquivo) return;
  char linha[512];
  while (std::fgets(linha, sizeof linha, arquivo)) {
    std::string_view l = linha;
    if (l.rfind("DefaultVoice", 0) != 0) continue;
    size_t abre = l.find('"'), fecha = l.rfind('"');
    if (abre == std::string_view::npos || fecha <= abre) continue;
    std::string_view nome = l.substr(abre + 1, fecha - abre - 1);
    bool achou = false;
    for (size_t i = 0; i < VOZES_QUANTIDADE; ++i)
      if (nome == VOZES[i]->nome) modulo.vozPadrao = i, achou = true;
    if (!achou) log(1, std::string(caminho) + ": DefaultVoice \"" + std::string(nome) + "\" n\xc3\xa3o \xc3\xa9 uma voz do m\xc3\xb3" "dulo");
  }
  std::fclose(arquivo);
}

int executar(int argc, char **argv) {
  lerConfiguracao(argc > 1 ? argv[1] : nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  LeitorProtocolo leitor;
  std::string pendente, resposta;
  char buffer[65536];
  bool iniciado = false;
  for (;;) {
    size_t fim;
    while ((fim = pendente.find('\n')) == std::string::npos) {
      ssize_t lido = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (lido < 0 && errno == EINTR) continue;
      if (lido <= 0) {
        log(2, "fim da entrada");
        std::_Exit(0);  // the server went away: nothing more to say
      }
      pendente.append(buffer, static_cast<size_t>(lido));
    }
    std::string_view linha(pendente.data(), fim);
    bool ocupado;
    {
      std::lock_guard<std::mutex> trava(modulo.estado);
      ocupado = modulo.ativo;
    }
    Pedido pedido = lerLinha(leitor, linha, ocupado, resposta);
    pendente.erase(0, fim + 1);
    if (!iniciado) {
      if (leitor.estado == LeitorProtocolo::Estado::Inicio) {
        log(1, "a primeira linha n\xc3\xa3o foi INIT");
        return 3;
      }
      iniciado = true;
      bool ok = iniciar(resposta);
      escreverNoServidor(resposta);
      if (!ok) return 1;
      std::thread(fala).detach();
      std::thread(toque).detach();
      continue;
    }
    modulo.nivelLog = leitor.nivelLog;
    switch (pedido) {
      case Pedido::Nada:
        if (!resposta.empty()) escreverNoServidor(resposta);
        break;
      case Pedido::Falar: {
        std::lock_guard<std::mutex> trava(modulo.estado);
        modulo.parar = false;
        modulo.pausar = false;
        modulo.ativo = true;
        modulo.numeroAtivo = ++modulo.numero;
        modulo.mensagem = std::move(leitor.mensagem);
        modulo.ajustes = leitor.ajustes;
        modulo.temMensagem = true;
        if (!leitor.ajustes.idioma.empty() && !falamoOIdioma(leitor.ajustes.idioma))
          log(2, "idioma " + leitor.ajustes.idioma + ": as vozes falam portugu\xc3\xaas do Brasil");
        escreverNoServidor("200 OK SPEAKING\n");
        modulo.acordarFala.notify_one();
        break;
      }
      case Pedido::Parar: {
        bool ativo;
        {
          std::lock_guard<std::mutex> trava(modulo.estado);
          ativo = modulo.ativo;
          if (ativo) modulo.parar = true;
          modulo.acordarToque.notify_one();
          modulo.espacoLivre.notify_all();
        }
        if (ativo) modulo.som->silenciar();
        break;
      }
      case Pedido::Pausar: {
        std::lock_guard<std::mutex> trava(modulo.estado);
        if (modulo.ativo) modulo.pausar = true;
        break;
      }
      case Pedido::Audio:
        escreverNoServidor(respostaAudio(leitor));
        break;
      case Pedido::Vozes:
        escreverNoServidor(listaDeVozes(leitor.idiomaDaLista));
        break;
      case Pedido::Sair: {
        // A message still playing ends with its event before the reply, as
        // espeak-ng's does; the lock keeps the player from sending another.
        std::lock_guard<std::mutex> trava(modulo.estado);
        modulo.parar = true;
        if (modulo.ativo) {
          modulo.ativo = false;
          escreverNoServidor("703 STOP\n");  // the exit ends its sound
        }
        escreverNoServidor(resposta);
        std::_Exit(0);
      }
    }
  }
}

}  // namespace

void escreverNoServidor(const std::string &texto) {
  std::lock_guard<std::mutex> trava(modulo.saida);
  escreverTudo(texto.data(), texto.size());
}

int main(int argc, char **argv) { return runGuarded("sd_kalevo", [&] { return executar(argc, argv); }); }
