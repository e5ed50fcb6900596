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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "klguarda.h"
#include "pedacos.h"
#include "protocolo.h"
#include "saida_audio.h"
#include "vozes.h"

const Voz *const VOZES[VOZES_QUANTIDADE] = {&vozOrvia, &vozDifone};

namespace {

struct Modulo {
  std::mutex saida;  // a reply or an event is written whole
  std::mutex estado;
  std::condition_variable acordar;
  bool ativo = false;      // a message accepted and its last event not yet sent
  bool temMensagem = false;
  Mensagem mensagem;
  Ajustes ajustes;
  std::atomic<bool> parar{false}, pausar{false};
  bool carregada[VOZES_QUANTIDADE] = {};
  int nivelLog = 3;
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

void escrever(const std::string &texto) {
  std::lock_guard<std::mutex> trava(modulo.saida);
  escreverTudo(texto.data(), texto.size());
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
  size_t preferida = segunda ? 1 : 0;
  if (modulo.carregada[preferida]) return *VOZES[preferida];
  return modulo.carregada[0] ? *VOZES[0] : *VOZES[1];
}

// What the speech thread sends of one message.
struct Envio {
  const Voz *voz;
  uint32_t taxa = 16000;
  double ganho = 1.0;
  std::vector<int16_t> bloco;  // samples not yet sent
  bool primeiro = true;
};

bool pararPedido() { return modulo.parar.load(std::memory_order_relaxed); }

void enviarBloco(Envio &e) {
  if (e.bloco.empty()) return;
  std::string evento = eventoAudio(e.bloco.data(), e.bloco.size(), e.taxa);
  e.bloco.clear();
  e.primeiro = false;
  escrever(evento);
}

bool receber(void *contexto, const int16_t *amostras, size_t n) {
  Envio &e = *static_cast<Envio *>(contexto);
  if (pararPedido()) return false;
  for (size_t i = 0; i < n; ++i) {
    double v = amostras[i] * e.ganho;
    e.bloco.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    // The first block small, for the first sound; then the stock size.
    size_t limite = e.primeiro ? AUDIO_PRIMEIRO_BLOCO : AUDIO_BLOCO;
    if (e.bloco.size() >= limite) {
      enviarBloco(e);
      if (pararPedido()) return false;
    }
  }
  return true;
}

// Says the message; the final event is the caller's.
enum class Fim { Terminou, Parou, Pausou };

Fim dizer(const Mensagem &mensagem, const Ajustes &a) {
  Envio e;
  e.voz = &vozDaMensagem(a);
  std::vector<Pedaco> pedacos = pedacosDaMensagem(mensagem, a);
  double velocidade = std::pow(3.0, a.rate / 100.0);
  if (e.voz == &vozDifone) velocidade = std::pow(2.0, a.rate / 100.0);
  double tom = std::pow(2.0, a.pitch / 100.0);
  double volume = (a.volume + 100) / 200.0;
  for (const Pedaco &p : pedacos) {
    if (pararPedido()) return Fim::Parou;
    Entonacao ent{velocidade * p.prosodia.rate, tom * p.prosodia.pitch};
    uint32_t taxa = e.voz->taxa(ent);
    if (taxa != e.taxa) enviarBloco(e), e.taxa = taxa;
    e.ganho = volume * p.prosodia.volume;
    switch (p.tipo) {
      case PedacoTipo::Fala:
        if (!e.voz->falar(p.texto, ent, {receber, &e})) log(2, "a voz " + std::string(e.voz->nome) + " falhou num trecho");
        break;
      case PedacoTipo::Silencio: {
        std::vector<int16_t> zeros(static_cast<size_t>(p.ms) * e.taxa / 1000, 0);
        receber(&e, zeros.data(), zeros.size());
        break;
      }
      case PedacoTipo::Bipe: {
        std::vector<int16_t> bipe = tomDeAviso(e.taxa, p.ms);
        receber(&e, bipe.data(), bipe.size());
        break;
      }
      case PedacoTipo::Marca:
        enviarBloco(e);
        if (pararPedido()) return Fim::Parou;
        escrever("700-" + p.texto + "\n700 INDEX MARK\n");
        if (modulo.pausar && p.texto.rfind("__spd_", 0) == 0) return Fim::Pausou;
        break;
    }
    if (p.tipo == PedacoTipo::Fala) enviarBloco(e);  // each piece's end goes out as it is made
  }
  if (pararPedido()) return Fim::Parou;
  enviarBloco(e);
  // A PAUSE with no mark of the server's left behaves as STOP.
  return modulo.pausar ? Fim::Parou : Fim::Terminou;
}

void fala() {
  for (;;) {
    Mensagem mensagem;
    Ajustes ajustes;
    {
      std::unique_lock<std::mutex> trava(modulo.estado);
      modulo.acordar.wait(trava, [] { return modulo.temMensagem; });
      modulo.temMensagem = false;
      mensagem = std::move(modulo.mensagem);
      ajustes = modulo.ajustes;
    }
    escrever("701 BEGIN\n");
    Fim fim = Fim::Parou;
    try {
      fim = dizer(mensagem, ajustes);
    } catch (const std::exception &e) {
      log(1, std::string("falha ao falar: ") + e.what());
    }
    const char *evento = fim == Fim::Terminou ? "702 END\n" : fim == Fim::Pausou ? "704 PAUSE\n" : "703 STOP\n";
    std::lock_guard<std::mutex> trava(modulo.estado);
    modulo.ativo = false;
    escrever(evento);
  }
}

std::string listaDeVozes() {
  std::string lista;
  for (size_t i = 0; i < VOZES_QUANTIDADE; ++i)
    if (modulo.carregada[i])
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
  resposta = "299-sd_kalevo: " + std::to_string(carregadas) + " vozes\n299 OK LOADED SUCCESSFULLY\n";
  return true;
}

int executar(int argc, char **argv) {
  (void)argc;
  (void)argv;
  std::signal(SIGPIPE, SIG_IGN);
  LeitorProtocolo leitor;
  std::string pendente, resposta;
  char buffer[65536];
  bool iniciado = false;
  std::thread falador;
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
      escrever(resposta);
      if (!ok) return 1;
      falador = std::thread(fala);
      falador.detach();
      continue;
    }
    modulo.nivelLog = leitor.nivelLog;
    switch (pedido) {
      case Pedido::Nada:
        if (!resposta.empty()) escrever(resposta);
        break;
      case Pedido::Falar: {
        std::lock_guard<std::mutex> trava(modulo.estado);
        modulo.parar = false;
        modulo.pausar = false;
        modulo.ativo = true;
        modulo.mensagem = std::move(leitor.mensagem);
        modulo.ajustes = leitor.ajustes;
        modulo.temMensagem = true;
        escrever("200 OK SPEAKING\n");
        modulo.acordar.notify_one();
        break;
      }
      case Pedido::Parar: {
        std::lock_guard<std::mutex> trava(modulo.estado);
        if (modulo.ativo) modulo.parar = true;
        break;
      }
      case Pedido::Pausar: {
        std::lock_guard<std::mutex> trava(modulo.estado);
        if (modulo.ativo) modulo.pausar = true;
        break;
      }
      case Pedido::Vozes:
        escrever(listaDeVozes());
        break;
      case Pedido::Sair:
        modulo.parar = true;
        escrever(resposta);
        std::_Exit(0);
    }
  }
}

}  // namespace

int main(int argc, char **argv) { return runGuarded("sd_kalevo", [&] { return executar(argc, argv); }); }
