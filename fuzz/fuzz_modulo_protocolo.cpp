// Any bytes as the lines a speech-dispatcher writes to sd_kalevo: every
// reply is whole lines the server can read (three digits, then a space or a
// dash, the last with a space), STOP and PAUSE are never answered, and each
// message taken is cut into pieces of bounded size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pedacos.h"
#include "protocolo.h"

namespace {

void verificarResposta(std::string_view resposta) {
  if (resposta.empty()) return;
  if (resposta.back() != '\n') std::abort();
  size_t inicio = 0;
  bool ultima = false;
  while (inicio < resposta.size()) {
    if (ultima) std::abort();  // lines after the closing one
    size_t fim = resposta.find('\n', inicio);
    std::string_view linha = resposta.substr(inicio, fim - inicio);
    if (linha.size() < 4) std::abort();
    for (int i = 0; i < 3; ++i)
      if (linha[i] < '0' || linha[i] > '9') std::abort();
    if (linha[3] != ' ' && linha[3] != '-') std::abort();
    ultima = linha[3] == ' ';
    inicio = fim + 1;
  }
  if (!ultima) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  LeitorProtocolo leitor;
  std::string resposta;
  lerLinha(leitor, "INIT", false, resposta);
  bool ocupado = false;
  size_t inicio = 0;
  while (inicio < bytes.size()) {
    size_t fim = bytes.find('\n', inicio);
    if (fim == std::string_view::npos) fim = bytes.size();
    std::string_view linha = bytes.substr(inicio, fim - inicio);
    inicio = fim + 1;
    Pedido pedido = lerLinha(leitor, linha, ocupado, resposta);
    verificarResposta(resposta);
    if ((pedido == Pedido::Parar || pedido == Pedido::Pausar) && !resposta.empty()) std::abort();
    if (pedido == Pedido::Falar) {
      if (!resposta.empty()) std::abort();  // the module says 200 itself
      for (const Pedaco &p : pedacosDaMensagem(leitor.mensagem, leitor.ajustes)) {
        if (p.tipo == PedacoTipo::Fala && (p.texto.empty() || p.texto.size() > 4 * PEDACO_MAXIMO)) std::abort();
        if (p.tipo == PedacoTipo::Silencio && (p.ms < 0 || p.ms > 10000)) std::abort();
      }
      ocupado = !ocupado;  // every other message arrives while one is spoken
    }
  }
  return 0;
}
