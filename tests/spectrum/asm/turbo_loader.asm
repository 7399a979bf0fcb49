; A program's own tape loader, as games bring them: called from BASIC with
; RANDOMIZE USR, it reads two blocks of its own timings (pilot pulses of
; about 1400 T-states, a short sync pulse, bits of two 500 or 1000 T-state
; pulses, a checksum byte last) from the EAR input by timing its edges.
; It stores "done" = 1 after both blocks load and check, 2 on an error.
        org 8000h
start:  di
        ld ix, 9C40h            ; first block: 40000
        ld de, 200
        call tload
        jr nc, fail
        ld ix, 0C350h           ; second block: 50000
        ld de, 300
        call tload
        jr nc, fail
        ld a, 1
        jr fin
fail:   ld a, 2
fin:    ld (done), a
        ei
        ret

; One block of DE bytes to IX; carry set when it loaded with a good sum.
tload:  in a, (0FEh)
        and 40h
        ld c, a
seek:   ld h, 0                 ; pilot edges in a row
pilot:  call edge
        jr nc, seek
        ld a, b
        cp 24                   ; a pilot edge comes after 24 to 40 rounds
        jr c, short
        cp 41
        jr nc, seek
        inc h
        jr nz, pilot
        dec h                   ; counted enough: stay at 255
        jr pilot
short:  ld a, h                 ; a short edge after a long pilot: sync
        cp 128
        jr c, seek
        call edge               ; the second half of the sync
        ret nc
        ld l, 0                 ; the checksum
nbyte:  ld h, 1                 ; a marker bit shifts out after 8 bits
nbit:   call edge
        ret nc
        ld a, b
        ex af, af'              ; the first half's rounds, kept from edge
        call edge
        ret nc
        ex af, af'
        add a, b                ; rounds over the whole bit
        cp 33
        ccf                     ; carry for a long bit
        rl h
        jr nc, nbit
        ld a, h
        ld (ix+0), a
        xor l
        ld l, a
        inc ix
        dec de
        ld a, d
        or e
        jr nz, nbyte
        ld h, 1                 ; the checksum byte
sbit:   call edge
        ret nc
        ld a, b
        ex af, af'              ; the first half's rounds, kept from edge
        call edge
        ret nc
        ex af, af'
        add a, b
        cp 33
        ccf
        rl h
        jr nc, sbit
        ld a, h
        cp l
        scf
        ret z
        and a
        ret

; Waits for the EAR level to change, counting rounds of 45 T-states in B;
; no carry when 255 rounds pass without an edge.
edge:   ld b, 0
e1:     inc b
        jr z, tmo
        in a, (0FEh)
        and 40h
        cp c
        jr z, e1
        ld c, a
        scf
        ret
tmo:    and a
        ret

done:   db 0
