#pragma once
// The sparse normal equations of one damped Gauss-Newton adjustment on
// CHOLMOD: a workspace set to one ordering method (METIS), simplicial
// factorisation and no printing; the residuals r (nrMeas x 1), the right-hand
// side b (nrPar x 1) and the transposed Jacobian A (nrPar rows, nrMeas
// columns, real, unsymmetric, sorted, unpacked, `entries` allocated); the
// factor L once one is computed. Everything is freed with the workspace.

#include <suitesparse/cholmod.h>

#include <cstddef>

namespace zomra {
namespace bundle {

class CholmodWorkspace
{
public:
    CholmodWorkspace(long nrPar, long nrMeas, long entries)
    {
        cholmod_l_start(&common);
        common.nmethods = 1;
        common.method[0].ordering = CHOLMOD_METIS;
        common.postorder = 1;
        common.supernodal = CHOLMOD_SIMPLICIAL;
        common.print = 0;
        r = cholmod_l_allocate_dense(std::size_t(nrMeas), 1, std::size_t(nrMeas), CHOLMOD_REAL, &common);
        b = cholmod_l_allocate_dense(std::size_t(nrPar), 1, std::size_t(nrPar), CHOLMOD_REAL, &common);
        A = cholmod_l_allocate_sparse(std::size_t(nrPar), std::size_t(nrMeas), std::size_t(entries), 1, 0, 0,
                                      CHOLMOD_REAL, &common);
    }
    ~CholmodWorkspace()
    {
        if (L)
            cholmod_l_free_factor(&L, &common);
        cholmod_l_free_dense(&r, &common);
        cholmod_l_free_dense(&b, &common);
        cholmod_l_free_sparse(&A, &common);
        cholmod_l_finish(&common);
    }
    CholmodWorkspace(const CholmodWorkspace&) = delete;
    CholmodWorkspace& operator=(const CholmodWorkspace&) = delete;

    // False when an allocation failed.
    bool allocated() const { return r && b && A; }

    cholmod_common common;
    cholmod_dense* r = nullptr;
    cholmod_dense* b = nullptr;
    cholmod_sparse* A = nullptr;
    cholmod_factor* L = nullptr;
};

} // namespace bundle
} // namespace zomra
