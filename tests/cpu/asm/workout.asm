; A run through arithmetic, block instructions, calls and interrupts.
; Loaded at 8000h; the harness pulses the interrupt line every 10000
; cycles. Ends halted with interrupts disabled after the third interrupt.
; Cycle counts of the straight-line parts are in the comments.

        org 8000h

start:  ld sp, 0F000h           ; 10
; Sum of 1..100 into HL.
        ld hl, 0                ; 10
        ld de, 1                ; 10
        ld b, 100               ; 7
sum:    add hl, de              ; 11
        inc de                  ; 6
        djnz sum                ; 13/8
        ld (res_sum), hl        ; 16
; 13 * 11 by shift and add.
        ld a, 13                ; 7
        ld e, 11                ; 7
        call mul8               ; 17
        ld (res_mul), hl        ; 16
; BCD 19 + 28.
        ld a, 19h               ; 7
        add a, 28h              ; 7
        daa                     ; 4
        ld (res_bcd), a         ; 13
; Block copy, search and backward copy.
        ld hl, msg              ; 10
        ld de, buf              ; 10
        ld bc, 10               ; 10
        ldir                    ; 9 * 21 + 16
        ld hl, buf              ; 10
        ld bc, 10               ; 10
        ld a, 'X'               ; 7
        cpir                    ; 5 * 21 + 16
        ld (res_pos), hl        ; 16
        ld hl, buf + 9          ; 10
        ld de, buf2 + 9         ; 10
        ld bc, 10               ; 10
        lddr                    ; 9 * 21 + 16
; 5! by recursion.
        ld a, 5                 ; 7
        call fact               ; 17
        ld (res_fact), hl       ; 16
; 16-bit subtract and indexed stores.
        ld ix, res_ix           ; 14
        ld hl, 1000             ; 10
        ld de, 1                ; 10
        or a                    ; 4
        sbc hl, de              ; 15
        ld (ix + 0), l          ; 19
        ld (ix + 1), h          ; 19
        inc (ix + 0)            ; 23
; Interrupts in mode 2, waiting in HALT.
        ld a, vector / 256      ; 7
        ld i, a                 ; 9
        im 2                    ; 8
        ei                      ; 4
wait:   halt                    ; 4 per fetch
        ld a, (ticks)           ; 13
        cp 3                    ; 7
        jr nz, wait             ; 12/7
        di                      ; 4
        ld (res_done), a        ; 13
        halt                    ; 4 per fetch

; HL = A * E
mul8:   ld hl, 0                ; 10
        ld d, h                 ; 4
        ld b, 8                 ; 7
mloop:  add hl, hl              ; 11
        rla                     ; 4
        jr nc, mskip            ; 12/7
        add hl, de              ; 11
mskip:  djnz mloop              ; 13/8
        ret                     ; 10

; HL = A!
fact:   cp 2                    ; 7
        jr nc, frec             ; 12/7
        ld hl, 1                ; 10
        ret                     ; 10
frec:   push af                 ; 11
        dec a                   ; 4
        call fact               ; 17
        pop af                  ; 10
        push hl                 ; 11
        pop de                  ; 10
        ld b, a                 ; 4
        ld hl, 0                ; 10
fmul:   add hl, de              ; 11
        djnz fmul               ; 13/8
        ret                     ; 10

isr:    push af                 ; 11
        ld a, (ticks)           ; 13
        inc a                   ; 4
        ld (ticks), a           ; 13
        pop af                  ; 10
        ei                      ; 4
        reti                    ; 14

msg:    db "HELLOXWRLD"
buf:    ds 10
buf2:   ds 10
res_sum:  dw 0
res_mul:  dw 0
res_bcd:  db 0
res_pos:  dw 0
res_fact: dw 0
res_ix:   dw 0
ticks:    db 0
res_done: db 0

; The mode 2 vector is read at I * 256 + 0FFh.
        org 81FFh
vector: dw isr
