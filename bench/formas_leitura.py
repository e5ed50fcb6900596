#!/usr/bin/env python3
"""The fraction of a table of written forms that each voice reads right.

Usage: formas_leitura.py TABELA KALEVO-FALA PASTA-ORVIA [-v]

TABELA has one case a line: the written text, a tab, what a listener should
hear (alternatives separated by " | "), and, when the diphone voice differs,
a tab and its reading. The diphone voice is heard through
kalevo-fala -x, the Orvia voice through its expanded text (--stages). Both
are compared without accents, case, punctuation or extra blanks; a sign the
diphone voice names without a pause after it counts as its name, a pause
sign as a pause.
"""
import subprocess
import sys
import unicodedata

NOMES = {'&': 'é comercial', '#': 'sustenido', '$': 'cifrão', '%': 'porcento', '*': 'asterisco', '+': 'mais',
         ',': 'vírgula', '-': 'traço', '.': 'ponto', '/': 'barra', ':': 'dois pontos', ';': 'ponto e vírgula',
         '<': 'menor que', '=': 'igual', '>': 'maior que', '@': 'arrôba', '(': 'abre parênteses',
         ')': 'fecha parênteses', '"': 'aspas', "'": 'apóstrofo', '°': 'grau', 'º': 'ordinal masculino',
         'ª': 'ordinal feminino', '²': 'elevado ao quadrado', '³': 'elevado ao cubo', '€': 'euro', '!': 'exclamação',
         '?': 'interrogação'}
LETRAS = dict(zip('abcdefghijklmnopqrstuvwxyz',
                  ['a', 'bê', 'sê', 'dê', 'é', 'éfe', 'jê', 'agá', 'i', 'jota', 'cá', 'éle', 'ême', 'ene', 'ó', 'pê',
                   'quê', 'érre', 'ésse', 'tê', 'u', 'vê', 'dábliu', 'xis', 'ípsilon', 'zê']))
DIGITOS = ['zero', 'um', 'dois', 'três', 'quatro', 'cinco', 'seis', 'sete', 'oito', 'nove']
VOGAIS = set('aeiouáéíóúâêôãõàü')


def normal(texto):
    texto = unicodedata.normalize('NFD', texto.lower())
    texto = ''.join(c for c in texto if unicodedata.category(c) != 'Mn')
    for c in '.,;:!?()"\'-':
        texto = texto.replace(c, ' ')
    return ' '.join(texto.split())


def soletrada(palavra):
    if palavra and not (set(palavra.lower()) & VOGAIS) and palavra.isalpha():
        return ' '.join(LETRAS.get(c, c) for c in palavra.lower())
    return palavra


def difone(programa, texto):
    saida = subprocess.run([programa, '-x', '--', texto], capture_output=True, text=True).stdout.splitlines()
    ouvido = []
    for i, linha in enumerate(saida):
        partes = (linha.split('\t') + ['', ''])[:3]
        tipo, pedaco, som = partes
        pausa = i + 1 < len(saida) and saida[i + 1].startswith('pausa')
        if tipo == 'palavras':
            ouvido += [soletrada(p) for p in pedaco.split()]
        elif tipo == 'numero':
            ouvido.append(som)
        elif tipo == 'zero':
            ouvido.append('zero')
        elif tipo == 'menos':
            ouvido.append('menos')
        elif tipo == 'sinal':
            if pausa and pedaco in '.,;:()!?':
                continue
            if pedaco.isdigit():
                ouvido.append(DIGITOS[int(pedaco)])
            elif pedaco.isalpha() and len(pedaco) == 1 and pedaco.lower() in LETRAS:
                ouvido.append(LETRAS[pedaco.lower()])
            else:
                ouvido.append(NOMES.get(pedaco, pedaco))
    return ' '.join(ouvido)


def orvia(programa, pasta, texto):
    saida = subprocess.run([programa, '--stages', '--orvia=' + pasta, '--', texto], capture_output=True,
                           text=True).stdout.splitlines()
    expandido = []
    for linha in saida[1:]:
        if linha.startswith('# '):
            break
        expandido.append(linha)
    return ' '.join(expandido)


def main():
    tabela, programa, pasta = sys.argv[1:4]
    falar = '-v' in sys.argv
    casos = []
    for linha in open(tabela, encoding='utf-8'):
        linha = linha.rstrip('\n')
        if not linha or linha.startswith('#') or '\t' not in linha:
            continue
        colunas = linha.split('\t')
        escrito, lido = colunas[0], colunas[1]
        difones = colunas[2] if len(colunas) > 2 else lido
        casos.append((escrito, [normal(a) for a in lido.split(' | ')], [normal(a) for a in difones.split(' | ')]))
    certos = {'difone': 0, 'orvia': 0}
    for escrito, do_orvia, do_difone in casos:
        for voz, ouvido, esperados in (('difone', difone(programa, escrito), do_difone),
                                       ('orvia', orvia(programa, pasta, escrito), do_orvia)):
            if normal(ouvido) in esperados:
                certos[voz] += 1
            elif falar:
                print(f'{voz}\t{escrito}\t{normal(ouvido)}\t{esperados[0]}')
    for voz, n in certos.items():
        print(f'{voz}: {n}/{len(casos)} = {100.0 * n / len(casos):.1f} %')


main()
