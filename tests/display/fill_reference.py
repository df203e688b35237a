#!/usr/bin/env python3
"""Writes fill_cases.txt: polygons and the pixels the scan-line filler must cover, computed by a
step-by-step transcription of the filler's rules (independent of the C++ code).

Each line: n x0 y0 ... x(n-1) y(n-1) pixelCount checksum, where checksum is the sum of
x*7 + y*13 over the covered pixels modulo 1000000007.
Usage: fill_reference.py SEED COUNT > fill_cases.txt
"""
import random
import sys

W,H=640,480
def fill(P):
    n=len(P); spans=[]
    def wrap(i): return 0 if i>=n else (n-1 if i<0 else i)
    top=0
    for i in range(1,n):
        if P[i][1]<P[top][1]: top=i
    XL=XR=P[top][0]; Y=P[top][1]; L=wrap(top-1); R=wrap(top+1); E=n-1
    while P[L]==P[top] and L!=R: L=wrap(L-1)
    while P[R]==P[top] and L!=R: R=wrap(R+1)
    if P[L][1]==Y:
        if P[L][0]>XL:
            XR=P[L][0]; E-=1; L=wrap(L-1); L,R=R,L; d=-1
        else:
            XL=P[L][0]; E-=1; L=wrap(L-1); d=1
    elif P[R][1]==Y:
        if P[R][0]<XL:
            XL=P[R][0]; E-=1; R=wrap(R+1); L,R=R,L; d=-1
        else:
            XR=P[R][0]; E-=1; R=wrap(R+1); d=1
    else:
        c=(P[R][1]-Y)*(P[L][0]-XL)-(P[R][0]-XL)*(P[L][1]-Y)
        if c>0: L,R=R,L; d=-1
        else: d=1
    while E>0:
        errL=errR=0
        dyL=P[L][1]-Y; dxL=abs(P[L][0]-XL); sxL=-1 if P[L][0]<XL else 1
        dyR=P[R][1]-Y; dxR=abs(P[R][0]-XR); sxR=-1 if P[R][0]<XR else 1
        xmL=dxL>dyL; xmR=dxR>dyR
        cntL=dxL if xmL else dyL; cntR=dxR if xmR else dyR
        while cntL>0 and cntR>0:
            if xmL:
                if sxL==1: sL=XL
                while errL<dxL and cntL>0: XL+=sxL; errL+=2*dyL; cntL-=1
                if sxL==-1: sL=XL
                errL-=2*dxL
            else:
                errL+=2*dxL
                if errL>dyL: errL-=2*dyL; XL+=sxL
                cntL-=1; sL=XL
            if xmR:
                if sxR==-1: sR=XR
                while errR<dxR and cntR>0: XR+=sxR; errR+=2*dyR; cntR-=1
                if sxR==1: sR=XR
                errR-=2*dxR
            else:
                errR+=2*dxR
                if errR>dyR: errR-=2*dyR; XR+=sxR
                cntR-=1; sR=XR
            a,b=min(sL,sR),max(sL,sR)
            if 0<=Y<H and 0<=a<W and 0<=b<W and b>a: spans.append((Y,a,b))
            Y+=1
        if cntL==0: E-=1; L=wrap(L-d)
        if cntR==0: E-=1; R=wrap(R+d)
    return spans
random.seed(int(sys.argv[1]))
for k in range(int(sys.argv[2])):
    n=random.randint(1,7)
    P=[(random.randint(-40,680),random.randint(-40,520)) for _ in range(n)]
    if random.random()<0.5:
        P=[(random.randint(0,60),random.randint(0,60)) for _ in range(n)]
    s=fill(P)
    px=set()
    for y,a,b in s:
        for x in range(a,b+1): px.add((x,y))
    print(n, *[c for p in P for c in p], len(px), sum(x*7+y*13 for x,y in px)%1000000007)
